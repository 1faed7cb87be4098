#pragma once

#include "base/failure.h"
#include "library/savedexperiment.h"

#include <QDialog>
#include <QList>

#include <optional>

class ExperimentLibrary;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The experiments saved in the library (the comparison window's "打开实验…"), newest first:
// when each was saved, its name, its questions, its models, its runs and its votes, filtered by
// name or model as the filter is typed. "打开" reopens the one selected as it was, "再次运行"
// runs its plan again, "删除" deletes it once the user agrees. The library is read and written
// on its own thread; the line below the list says what a call did not do, a library that cannot
// be opened with its path and the reason.
class ExperimentsDialog : public QDialog {
    Q_OBJECT
public:
    ExperimentsDialog(ExperimentLibrary& library, QWidget* parent = nullptr);

    // Reads the list again, with the filter as typed.
    void refresh();
    const QList<ExperimentSummary>& listed() const { return m_listed; }

Q_SIGNALS:
    // The selected experiment, read whole, to show (打开) or to run again (再次运行); the dialog
    // closes.
    void openRequested(const SavedExperiment& saved);
    void rerunRequested(const SavedExperiment& saved);
    // Experiment `id` is no longer in the library.
    void removed(qint64 id);

private:
    enum class Then { Open, Rerun };

    // Lists with the filter as typed; the line below then says `notice`, or why there is no list.
    void list(const QString& notice);
    void showListed(const Result<QList<ExperimentSummary>>& listed, const QString& notice);
    void load(Then then);
    void remove();
    std::optional<ExperimentSummary> selected() const;
    void updateButtons();

    ExperimentLibrary& m_library;
    QList<ExperimentSummary> m_listed; // as the table shows them
    QLineEdit* m_filter;
    QTableWidget* m_table;
    QLabel* m_notice;
    QPushButton* m_open;
    QPushButton* m_rerun;
    QPushButton* m_remove;
    bool m_asking = false; // a load or a delete is on its way: the buttons wait for it
};
