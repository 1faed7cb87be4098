#pragma once

#include "base/failure.h"
#include "history/historyentry.h"

#include <QDialog>

class AnswerHistory;
class AnswerTopHold;
class ExperimentLibrary;
class AnswerView;
class MarkdownUpdater;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

// The session's answers, newest first: the selected one's question and answer (the answer
// rendered as the window renders it, by the same safe view; a conversation's turns as the export
// writes them), put back into the window on request, and the selected ones, or all, exported to
// one Markdown file, or saved into the experiment library as an experiment of single runs.
class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // `library`, the program's experiment library, outlives the dialog.
    HistoryDialog(AnswerHistory* history, ExperimentLibrary& library, QWidget* parent = nullptr);

    // The entries that an export writes, each its turns: the selected ones, or all but the
    // greetings when none is; newest first.
    QList<QList<HistoryEntry>> entriesToExport() const;
    // Writes them to `path`; the line below the buttons says where they went, or why not. The
    // export button asks for the path and comes here.
    Result<void> exportTo(const QString& path);

    // Saves them, every turn of a conversation an answer of its own, into the library as one
    // experiment of single runs (HistoryExperiment); the line below the buttons says where they
    // went once they are there, or why not. "保存到实验库" comes here.
    void saveToLibrary();

Q_SIGNALS:
    // The selected entry's turns, oldest first: one for a question asked on its own.
    void restoreRequested(const QList<HistoryEntry>& turns);
    // The selected answer's settings (none, for an answer asked without) to ask with from now.
    void useSettingsRequested(const GenerationSettings& settings);

private:
    void showCurrent();
    void exportEntries();
    int currentRow() const;

    AnswerHistory* m_history;
    ExperimentLibrary& m_library;
    QTreeView* m_list;
    QPlainTextEdit* m_question;
    AnswerView* m_answer;
    MarkdownUpdater* m_answerUpdater;
    AnswerTopHold* m_answerTop; // the answer read from its beginning
    QLabel* m_figures;
    QLabel* m_settings;
    QLabel* m_exported;
    QPushButton* m_restore;
    QPushButton* m_useSettings;
};
