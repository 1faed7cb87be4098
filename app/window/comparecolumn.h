#pragma once

#include <QFrame>

class MarkdownUpdater;
class QLabel;

// One model and variant's column of the comparison window: the model's name, its variant and
// server where the experiment has several, the state of its runs of the question shown, and the
// answer of its latest run, shown through the same Markdown updater as the main window's answer
// (the same limits, the same plain-text fallback for an answer too slow to render).
class CompareColumn : public QFrame {
    Q_OBJECT
public:
    // `index` names the column's widgets for whoever looks for them: label_compare_state_<index>.
    // `detail`, under the name: the variant and the server, where they tell columns apart.
    CompareColumn(
        int index, const QString& model, const QString& detail, QWidget* parent = nullptr);

    void setState(const QString& state);
    QString state() const;
    // "第 2/3 次" while a model runs more than once; nothing for a single run.
    void setRun(int run, int runs);
    // The answer so far, as received; the thinking section is rewritten as in the main window.
    void showAnswer(const QString& answer);

    MarkdownUpdater* updater() const { return m_updater; }

private:
    QLabel* m_state;
    QLabel* m_run;
    MarkdownUpdater* m_updater;
};
