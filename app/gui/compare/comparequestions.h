#pragma once

#include "base/failure.h"

#include <QStringList>
#include <QWidget>

class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The comparison's questions: a list, each entry the question's first line, and the box that
// edits the one selected ("问题"), with buttons to add, remove and reorder them and to import a
// file of questions ("导入…", QuestionFile). One question is the list of one; a question of white
// space alone is none and is not asked.
class CompareQuestions : public QWidget {
    Q_OBJECT
public:
    explicit CompareQuestions(QWidget* parent = nullptr);

    // The question that the main window's input holds as the window opens: in place of a single
    // question, as the window has always taken it; added to several, unless it is one of them
    // or empty.
    void offer(const QString& question);
    // The list becomes `questions` (an experiment's, run again), the first selected.
    void setQuestions(const QStringList& questions);
    // The questions to ask, in the list's order.
    QStringList questions() const;
    // Whether there is one to ask. Cheap enough for every keystroke: the box being edited is read
    // up to its first character that is not white space.
    bool hasQuestion() const;

    // Appends the questions of the file at `path` (a single empty question gives way to them) and
    // selects the first; or why not, in the window's words.
    Result<qsizetype> importFrom(const QString& path);

    QPlainTextEdit* editor() const { return m_editor; }

Q_SIGNALS:
    // A question was typed, added, removed or imported.
    void changed();
    // "导入…" was pressed: the window asks for the file.
    void importAsked();

private:
    void select(int row); // shows question `row` in the box, the box's text left as it was
    void keepEdited(); // the box's text into the list
    void add();
    void remove();
    void move(int by);
    void showEntry(int row);
    void recount();

    QStringList m_questions; // as last taken from the box, for the current one
    int m_current = 0;
    int m_othersAsked = 0; // questions other than the current one that are not empty
    bool m_loading = false; // the box is being filled, not typed in
    QListWidget* m_list;
    QPlainTextEdit* m_editor;
    QPushButton* m_remove;
    QPushButton* m_up;
    QPushButton* m_down;
};
