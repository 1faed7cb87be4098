#pragma once

#include "base/failure.h"
#include "history/historyentry.h"
#include "records/tags.h"
#include "settings/generationsettings.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class ClipboardCopies;
class CompareChart;
class CompareColumn;
class CompareModelList;
class CompareTableModel;
class ModelSweep;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QToolButton;
struct RunOutcome;

// The comparison window (模型 → 比较模型…): one question asked of the models checked, one run after
// another through a ModelSweep, each model's answer streaming into a column of its own, and the
// server's figures of every model in one table and one bar chart, which can be exported or copied.
// The question and the models fold away once a comparison starts, leaving the height to the
// answers and the figures.
// Not modal: the main window stays usable meanwhile, its questions waiting for the running answer
// of the sweep, as the sweep waits for one of the main window's.
//
// GUI thread. Closing the window stops the sweep; so does its destruction, with the main window's.
class CompareWindow : public QWidget {
    Q_OBJECT
public:
    // `copies`: the main window's own copies, which its clipboard watcher does not ask about.
    CompareWindow(ClipboardCopies* copies, QWidget* parent = nullptr);
    ~CompareWindow() override;

    // What the window shows when it opens: the question, and the server's models with `current`
    // checked. Ignored while a sweep runs, which keeps what it asks.
    void prepare(const QString& prompt, const QList<Tags::Model>& models, const QString& current);
    // The server's models, read again; the checks stay (`current` is checked in a list that was
    // empty). Ignored while a sweep runs.
    void setModels(const QList<Tags::Model>& models, const QString& current);

    // How the models are asked: the main window's generation settings, from the next start on.
    void setSettings(const GenerationSettings& settings) { m_settings = settings; }

    ModelSweep* sweep() const { return m_sweep; }
    void start();
    void stop();

    // Writes the comparison to `path`: CSV for a name ending in .csv, else Markdown; the line
    // beside the buttons says where it went, or why not. The export button asks for the path and
    // comes here.
    Result<void> exportTo(const QString& path);
    void copyTable();

Q_SIGNALS:
    // A run that began has ended (finished, stopped or failed), for the session's history: with
    // the run's model, its answer as received, its timing and the server's figures.
    void runRecorded(const HistoryEntry& entry);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void layOut();
    void startOrStop();
    void showColumns();
    void runChanged(int run);
    void runEnded(int run);
    void finished();
    void showFigures();
    void showFiguresSoon();
    void updateColumn(int model);
    void showSetup(bool shown);
    void setRunning(bool running);
    void checkedCountChanged(int count);
    bool hasQuestion() const;
    void updateStart();
    void exportWithDialog();
    void record(int run, const RunOutcome& outcome);

    ClipboardCopies* m_copies;
    ModelSweep* m_sweep;
    QWidget* m_setup; // the question and the models, which fold away while the answers are read
    QToolButton* m_setupShown;
    QPlainTextEdit* m_prompt;
    CompareModelList* m_models;
    QSpinBox* m_runs;
    QCheckBox* m_unload;
    bool m_unloadChosen = false; // the user set "运行后卸载" themselves: it no longer follows
    QPushButton* m_start;
    QPushButton* m_export;
    QPushButton* m_copyTable;
    QLabel* m_notice;
    QWidget* m_columnsHolder;
    QHBoxLayout* m_columnsLayout;
    QList<CompareColumn*> m_columns; // one per model of the sweep's plan
    CompareTableModel* m_table;
    QTableView* m_tableView;
    QLabel* m_tableSettings; // the settings that the table's sweep asked with
    CompareChart* m_chart;
    QComboBox* m_chartFigure;
    GenerationSettings m_settings;
    // Draws the table and the chart once a turn of the event loop, however many runs ended in it:
    // a server gone fails every run left at once, and each redraw takes every model's row.
    QTimer m_figuresDue;
};
