#pragma once

#include "base/failure.h"
#include "blind/blindround.h"
#include "history/historyentry.h"
#include "records/tags.h"
#include "settings/generationsettings.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class ClipboardCopies;
class CompareChart;
class CompareColumn;
class CompareQuestions;
class CompareServers;
class CompareTableModel;
class CompareVariants;
class ExperimentLibrary;
class ExperimentRecorder;
class ExperimentsDialog;
class ModelSweep;
class OllamaApiManager;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;
class QToolButton;
struct RunOutcome;
struct SavedExperiment;
struct SweepPlan;
struct SweepRow;

// The comparison window (模型 → 比较模型…): an experiment, its questions asked of the models
// checked on one or more servers with each variant of the settings, every such cell its number
// of times through a ModelSweep (one run after another on a server, the servers at once). Each
// model and variant's answer to the question shown streams into a column of its own; the server's
// figures of every cell (or of every model and variant) are in one table, sortable by any
// column, and their spread over the runs in a box plot; both can be exported or copied.
// The setup folds away once an experiment starts, leaving the height to the answers and the
// figures. An experiment is kept only when the user saves it ("保存实验", into the experiment
// library), from then on run by run as its runs end; "打开实验…" shows one saved before as it
// was, or runs its plan again. Not modal: the main window stays usable meanwhile, its questions
// waiting for the running answer on its server, as the experiment waits for one of the main
// window's.
//
// GUI thread. Closing the window stops every server's runs; so does its destruction, with the
// main window's.
class CompareWindow : public QWidget {
    Q_OBJECT
public:
    // `copies`: the main window's own copies, which its clipboard watcher does not ask about;
    // `manager` answers the variants' settings dialog about a model's own values; `library`, the
    // program's experiment library, outlives the window.
    CompareWindow(ClipboardCopies* copies, OllamaApiManager* manager, ExperimentLibrary& library,
        QWidget* parent = nullptr);
    ~CompareWindow() override;

    // What the window shows when it opens: the question, and the server's models with `current`
    // checked. Ignored while an experiment runs, which keeps what it asks.
    void prepare(const QString& prompt, const QList<Tags::Model>& models, const QString& current);
    // The main window's server's models, read again; the checks stay (`current` is checked in a
    // list that was empty). Ignored while an experiment runs.
    void setModels(const QList<Tags::Model>& models, const QString& current);

    // How the models are asked: the main window's generation settings, from the next start on.
    void setSettings(const GenerationSettings& settings) { m_settings = settings; }

    ModelSweep* sweep() const { return m_sweep; }
    // Starts the experiment set up; one of more than SweepPlan::confirmedRuns runs is asked about
    // first ("将运行 N 次，确定吗？").
    void start();
    void stop();

    // Another server's models in the list, under its address; the line beside the buttons says
    // why not. "添加服务器…" asks for the address and comes here.
    Result<void> addServer(const QString& address);
    // The questions of a file added to the list; the line beside the buttons says how many, or
    // why not. "导入…" asks for the file and comes here.
    Result<qsizetype> importQuestions(const QString& path);

    // Writes the experiment with its votes to `path` as ExperimentExport does: CSV for a name
    // ending in .csv, JSON for .json, else Markdown; the line beside the buttons says where it
    // went, or why not. The export button asks for the path and comes here.
    Result<void> exportTo(const QString& path);
    // The table as it is shown (sorted, or per model) in Markdown on the clipboard.
    void copyTable();

    // Saves the experiment shown, as far as it got, with its blind rounds, as `name` (its
    // default name when empty), and every run and vote of it as it ends from then on; the line
    // beside the buttons says its number once it is saved, or why not. "保存实验" asks for the
    // name and comes here.
    void saveAs(const QString& name);
    // The blind rounds over the experiment shown.
    const QList<BlindRound>& rounds() const { return m_rounds; }
    // "盲评" opens the dialog for a new round once the experiment has ended with answers to
    // compare.
    void openBlindVotes();

Q_SIGNALS:
    // A run that began has ended (finished, stopped or failed), for the session's history: with
    // the run's model and server, its answer as received, its timing and the server's figures.
    void runRecorded(const HistoryEntry& entry);
    // A blind round over the experiment began (`round`: its index in rounds()), and a vote of it
    // was cast on its pair `pair`; rounds() holds both already.
    void roundBegun(int round, const BlindRound& blind);
    void voted(int round, int pair, BlindVerdict verdict);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void layOut();
    void layOutSetup();
    void startOrStop();
    // Starts `plan`, asking first about a large one.
    void begin(const SweepPlan& plan);
    // The columns, the question chooser, the table and the chart of the experiment the sweep
    // holds, from its first question.
    void showExperiment();
    void showTableSettings(const GenerationSettings& settings);
    void saveWithDialog();
    void openExperiments();
    // Shows `saved` as it was, its later votes written to it.
    void showSaved(const SavedExperiment& saved);
    // Puts the plan of `saved` into the setup and starts it as a new experiment.
    void rerun(const SavedExperiment& saved);
    void updateSave();
    // The experiment shown is not saved (or no longer): nothing is written until the user saves.
    void recordNothing();
    bool confirmed(qint64 runs);
    void showColumns();
    void runChanged(int run);
    void runEnded(int run);
    void finished();
    void showFigures();
    void showFiguresSoon();
    // The column of the cell's model and variant, when it shows the cell's question.
    CompareColumn* columnShowing(int cell) const;
    void updateColumn(int column);
    void showQuestion(int question); // the columns show the cells of `question`
    void followQuestion(int run); // a run began: the columns follow its question, unless chosen
    void showSetup(bool shown);
    void setRunning(bool running);
    void checkedCountChanged(int count);
    void updateStart();
    void updateBlind();
    void beginRound(int round, const BlindRound& blind);
    void vote(int round, int pair, BlindVerdict verdict);
    void exportWithDialog();
    void importWithDialog();
    void addServerWithDialog();
    void record(int run, const RunOutcome& outcome);
    QList<SweepRow> shownRows() const; // the table's rows in the view's order

    ClipboardCopies* m_copies;
    ModelSweep* m_sweep;
    QWidget* m_setup; // the questions, the models and the variants, which fold away
    QToolButton* m_setupShown;
    CompareQuestions* m_questions;
    CompareServers* m_servers;
    CompareVariants* m_variants;
    QSpinBox* m_runs;
    QCheckBox* m_unloadFirst;
    QCheckBox* m_unload;
    bool m_unloadChosen = false; // the user set "运行后卸载" themselves: it no longer follows
    QCheckBox* m_discardFirst;
    QPushButton* m_start;
    QPushButton* m_export;
    QPushButton* m_blind;
    QPushButton* m_copyTable;
    QPushButton* m_save;
    QPushButton* m_open;
    QLabel* m_notice;
    QComboBox* m_question; // the question whose cells the columns show
    QLabel* m_questionLabel;
    int m_shownQuestion = 0;
    bool m_questionChosen = false; // the user chose it: the columns no longer follow the runs
    QWidget* m_columnsHolder;
    QHBoxLayout* m_columnsLayout;
    QList<CompareColumn*> m_columns; // one per model and variant of the plan
    CompareTableModel* m_table;
    QSortFilterProxyModel* m_sorted;
    QTableView* m_tableView;
    QCheckBox* m_byModel;
    QLabel* m_tableSettings; // the settings that the table's experiment asked with
    CompareChart* m_chart;
    QComboBox* m_chartFigure;
    GenerationSettings m_settings;
    ExperimentLibrary& m_library;
    ExperimentRecorder* m_recorder; // writes the experiment shown once it is saved
    ExperimentsDialog* m_experiments = nullptr; // made when first opened
    QList<BlindRound> m_rounds; // the blind rounds over the experiment shown
    // Draws the table and the chart once a turn of the event loop, however many runs ended in it:
    // a server gone fails every run left at once, and each redraw takes every cell's row.
    QTimer m_figuresDue;
};
