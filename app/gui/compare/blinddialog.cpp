/*
 * Takes the user through rounds of blind votes on two stacked pages, one to judge a pair and one
 * for the revealed results. beginRound() draws a round, announces it and shows its first pair;
 * each verdict button goes through vote(), which records the verdict, emits voted and moves on to
 * showPair() or endRound(). The current round is the last entry of m_rounds, and its number of
 * votes tells how far it has come. The constructor only builds the widgets, so no pair is shown
 * until beginRound() is called.
 */
#include "compare/blinddialog.h"

#include "blind/blindanswer.h"
#include "compare/blindresults.h"
#include "display/answertophold.h"
#include "display/answerview.h"
#include "display/markdownupdater.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

BlindDialog::Pane BlindDialog::answerPane(
    const QString& heading, const QString& name, QBoxLayout* into)
{
    // The label and the view are made without a parent; they get one when `into` is put into the
    // judging page's layout.
    auto* pane = new QVBoxLayout;
    auto* label = new QLabel(heading);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    pane->addWidget(label);
    auto* view = new AnswerView;
    view->setObjectName(name);
    view->setReadOnly(true);
    pane->addWidget(view, 1);
    into->addLayout(pane, 1);
    auto* updater = new MarkdownUpdater(view);
    // A pair is read from its beginning: the updater would keep each view at its end.
    return { updater, new AnswerTopHold(view, updater) };
}

BlindDialog::BlindDialog(
    const Experiment& experiment, const QList<BlindRound>& rounds, QWidget* parent)
    : QDialog(parent)
    , m_experiment(experiment)
    , m_rounds(rounds)
    , m_pages(new QStackedWidget(this))
    , m_progress(new QLabel(this))
    , m_question(new QPlainTextEdit(this))
    , m_results(new BlindResults(this))
{
    setWindowTitle(u"盲评"_s);
    setObjectName(u"BlindDialog"_s);

    auto* judging = new QWidget(this);
    m_progress->setObjectName(u"label_blind_progress"_s);
    m_question->setObjectName(u"text_blind_question"_s);
    m_question->setReadOnly(true);
    // A few lines of the question; a longer one scrolls, leaving the height to the answers.
    m_question->setMaximumHeight(m_question->fontMetrics().lineSpacing() * 5);
    auto* answers = new QHBoxLayout;
    m_answerA = answerPane(u"回答 A"_s, u"text_blind_answer_a"_s, answers);
    m_answerB = answerPane(u"回答 B"_s, u"text_blind_answer_b"_s, answers);
    auto* buttons = new QHBoxLayout;
    const std::pair<BlindVerdict, QString> verdicts[] { { BlindVerdict::BetterA, u"a"_s },
        { BlindVerdict::BetterB, u"b"_s }, { BlindVerdict::Tie, u"tie"_s },
        { BlindVerdict::Skip, u"skip"_s } };
    for (const auto& [verdict, name] : verdicts) {
        auto* button = new QPushButton(verdictText(verdict), judging);
        button->setObjectName(u"btn_blind_"_s + name);
        // The verdict is captured by value, since the array it comes from is gone once the
        // constructor returns.
        connect(button, &QPushButton::clicked, this, [this, verdict] { vote(verdict); });
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* stop = new QPushButton(u"结束本轮"_s, judging);
    stop->setObjectName(u"btn_blind_stop"_s);
    stop->setToolTip(u"不再评余下的对，揭晓名字；已评的照样计入"_s);
    connect(stop, &QPushButton::clicked, this, &BlindDialog::endRound);
    buttons->addWidget(stop);
    auto* judgingLayout = new QVBoxLayout(judging);
    judgingLayout->setContentsMargins(0, 0, 0, 0);
    judgingLayout->addWidget(m_progress);
    judgingLayout->addWidget(m_question);
    judgingLayout->addLayout(answers, 1);
    judgingLayout->addLayout(buttons);

    auto* revealed = new QWidget(this);
    auto* again = new QPushButton(u"再来一轮"_s, revealed);
    again->setObjectName(u"btn_blind_again"_s);
    connect(again, &QPushButton::clicked, this, &BlindDialog::beginRound);
    auto* close = new QPushButton(u"关闭"_s, revealed);
    close->setObjectName(u"btn_blind_close"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* after = new QHBoxLayout;
    after->addStretch();
    after->addWidget(again);
    after->addWidget(close);
    auto* revealedLayout = new QVBoxLayout(revealed);
    revealedLayout->setContentsMargins(0, 0, 0, 0);
    revealedLayout->addWidget(m_results, 1);
    revealedLayout->addLayout(after);

    // The order fixes the page numbers used elsewhere: beginRound() goes to 0, endRound() to 1.
    m_pages->addWidget(judging);
    m_pages->addWidget(revealed);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    resize(1000, 700);
}

void BlindDialog::beginRound()
{
    m_rounds.append(BlindRound::of(m_experiment, BlindRound::newSeed()));
    // The index is taken after the append: with two earlier rounds, the new one is round 2.
    // Emitted before a vote can be cast on it, so a receiver hears of the round before its first
    // voted.
    Q_EMIT roundBegun(int(m_rounds.size()) - 1, m_rounds.constLast());
    m_pages->setCurrentIndex(0);
    showPair();
}

void BlindDialog::vote(BlindVerdict verdict)
{
    BlindRound& round = m_rounds.last();
    if (round.ended())
        return;
    // Read before the vote is added: with three votes cast, this one is for pair 3, counted from
    // 0, which the label shows as 4.
    const int pair = int(round.votes.size());
    round.vote(verdict);
    Q_EMIT voted(int(m_rounds.size()) - 1, pair, verdict);
    if (round.ended())
        endRound();
    else
        showPair();
}

void BlindDialog::showPair()
{
    const BlindRound& round = m_rounds.constLast();
    const BlindPair* pair = round.next();
    // Without a pair to judge, a newly drawn round goes to the results at once.
    if (!pair) {
        endRound();
        return;
    }
    m_progress->setText(u"第 %1 / %2 对"_s.arg(round.votes.size() + 1).arg(round.pairs.size()));
    // Pairs hold indices into m_experiment.runs, so they are good only with the experiment they
    // were drawn from.
    const SweepRun& a = m_experiment.runs.at(pair->runA);
    m_question->setPlainText(m_experiment.plan.questions.value(m_experiment.cellOf(a).question));
    const auto [shownA, shownB]
        = BlindAnswer::pair(a.answer, m_experiment.runs.at(pair->runB).answer);
    for (const auto& [pane, shown] : { std::pair { m_answerA, shownA }, { m_answerB, shownB } }) {
        pane.updater->show(shown.markdown());
        pane.top->hold();
    }
}

void BlindDialog::endRound()
{
    // Reached from the stop button, the last vote, or showPair() without a pair. An early end
    // leaves the round with fewer votes than pairs; the votes cast still count.
    m_results->reveal(m_experiment, m_rounds);
    m_pages->setCurrentIndex(1);
}
