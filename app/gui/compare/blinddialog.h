#pragma once

#include "blind/blindround.h"
#include "sweep/experiment.h"

#include <QDialog>
#include <QList>

class AnswerTopHold;
class BlindResults;
class QBoxLayout;
class MarkdownUpdater;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

// Rounds of blind votes over an experiment that has ended (盲评): one pair at a time, its
// question and its two answers side by side as "回答 A" and "回答 B" (BlindAnswer, in the answer
// view that every answer is shown in), with nothing else of either: no name, no figure, no
// server, no variant. The user picks "A 更好", "B 更好", "差不多" or "跳过", or ends the round
// early ("结束本轮"); then the names are revealed with the counts and the ranking over every
// round of the experiment (BlindResults), and "再来一轮" draws a new one.
//
// The dialog keeps its rounds for what it shows; the experiment's record of them is the owner's,
// which it tells of every round as it begins and every vote as it is cast.
class BlindDialog : public QDialog {
    Q_OBJECT
public:
    // `rounds`: the experiment's rounds so far, which the ranking counts with the new ones.
    BlindDialog(
        const Experiment& experiment, const QList<BlindRound>& rounds, QWidget* parent = nullptr);

    // A new round with a seed of its own, its first pair shown.
    void beginRound();

Q_SIGNALS:
    // `round`: its index among the experiment's rounds.
    void roundBegun(int round, const BlindRound& blind);
    void voted(int round, int pair, BlindVerdict verdict);

private:
    struct Pane {
        MarkdownUpdater* updater;
        AnswerTopHold* top;
    };

    // A heading and an answer view under it, in `into`.
    static Pane answerPane(const QString& heading, const QString& name, QBoxLayout* into);
    void vote(BlindVerdict verdict);
    void showPair();
    void endRound();

    Experiment m_experiment;
    QList<BlindRound> m_rounds;
    QStackedWidget* m_pages; // the pair to judge, or the results
    QLabel* m_progress;
    QPlainTextEdit* m_question;
    Pane m_answerA;
    Pane m_answerB;
    BlindResults* m_results;
};
