/*
 * Shows how blind votes turned out, in three tables and a summary line. reveal() gets rows of text
 * from pairLines(), cellLines() and VoteTable::ranking(), the first row being the header, and
 * fill() puts them into the tables. The table of pairs covers the last round alone, the other two
 * all the rounds given. As fill() replaces a table's whole content, reveal() can be called again
 * after each round.
 */
#include "compare/blindresults.h"

#include "blind/votetable.h"
#include "blind/votetally.h"
#include "sweep/experiment.h"
#include "text/servertext.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A table of `lines`, the first of them its header, every text shortened to a cell.
void fill(QTableWidget* table, const QList<QStringList>& lines)
{
    // clear() drops the items and headers but keeps the table's size, so both counts are set anew
    // below; rows left from a longer result would otherwise stay as empty lines.
    table->clear();
    const QStringList header = lines.value(0);
    table->setColumnCount(int(header.size()));
    table->setHorizontalHeaderLabels(header);
    table->setRowCount(int(lines.size()) - 1);
    for (int row = 1; row < lines.size(); ++row) {
        for (int column = 0; column < lines[row].size(); ++column) {
            const QString& text = lines[row][column];
            auto* item = new QTableWidgetItem(ServerText::line(text));
            item->setToolTip(ServerText::block(text));
            // The header takes no table row, so lines[1] goes to row 0. The table owns the item
            // from here on.
            table->setItem(row - 1, column, item);
        }
    }
}

QTableWidget* readOnlyTable(const QString& name, QWidget* parent)
{
    auto* table = new QTableWidget(parent);
    table->setObjectName(name);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// A cell's model, and its variant and server where they tell cells apart.
QString cellName(const SweepPlan& plan, const SweepCell& cell)
{
    QStringList parts { plan.models[cell.model].name };
    if (!plan.variants.isEmpty())
        parts.append(plan.variantName(cell.variant));
    if (plan.servers().size() > 1)
        parts.append(plan.models[cell.model].server);
    // With one server and no variants this is just the model's name; with several servers and
    // variants it reads model · variant · server.
    return parts.join(u" · "_s);
}

QList<QStringList> pairLines(const Experiment& experiment, const BlindRound& round)
{
    QList<QStringList> lines { { u"对"_s, u"问题"_s, u"回答 A"_s, u"回答 B"_s, u"评价"_s } };
    // Goes by the votes, not the pairs: a round of ten pairs ended after three votes gives three
    // lines. The vote at an index belongs to the pair at the same index.
    for (qsizetype at = 0; at < round.votes.size(); ++at) {
        const BlindPair& pair = round.pairs[at];
        const SweepCell a = experiment.cellOf(experiment.runs.at(pair.runA));
        const SweepCell b = experiment.cellOf(experiment.runs.at(pair.runB));
        lines.append({ QString::number(at + 1), QString::number(a.question + 1),
            cellName(experiment.plan, a), cellName(experiment.plan, b),
            verdictText(round.votes[at]) });
    }
    return lines;
}

// Every cell that takes part in the rounds, whether it had a vote or not.
QList<QStringList> cellLines(const Experiment& experiment, const QList<BlindRound>& rounds)
{
    const SweepPlan& plan = experiment.plan;
    // These two flags decide the optional columns of the header and of each line, which have to
    // agree or the figures slide under the wrong heading. Two servers and no variants give seven
    // columns; neither gives six.
    const bool servers = plan.servers().size() > 1;
    const bool variants = !plan.variants.isEmpty();
    QStringList header { u"问题"_s, u"模型"_s };
    if (servers)
        header.append(u"服务器"_s);
    if (variants)
        header.append(u"参数组"_s);
    header << u"胜"_s << u"负"_s << u"平"_s << u"胜率"_s;
    QList<QStringList> lines { header };
    const QList<VoteCount> counts = VoteTally::cells(experiment, rounds);
    for (int index = 0; index < counts.size(); ++index) {
        // A cell without an answer gets no line. The same index numbers the cells for the counts,
        // answerOf() and plan.cell(), so it has to go on counting past the ones left out.
        if (!BlindRound::answerOf(experiment, index))
            continue;
        const SweepCell cell = plan.cell(index);
        QStringList line { QString::number(cell.question + 1), plan.models[cell.model].name };
        if (servers)
            line.append(plan.models[cell.model].server);
        if (variants)
            line.append(plan.variantName(cell.variant));
        const VoteCount& count = counts[index];
        line << QString::number(count.wins) << QString::number(count.losses)
             << QString::number(count.ties) << VoteTable::winRate(count);
        lines.append(line);
    }
    return lines;
}

} // namespace

BlindResults::BlindResults(QWidget* parent)
    : QWidget(parent)
    , m_summary(new QLabel(this))
    , m_pairs(readOnlyTable(u"table_blind_pairs"_s, this))
    , m_cells(readOnlyTable(u"table_blind_cells"_s, this))
    , m_ranking(readOnlyTable(u"table_blind_ranking"_s, this))
{
    m_summary->setObjectName(u"label_blind_summary"_s);
    m_summary->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(u"本轮各对"_s, this));
    layout->addWidget(m_pairs, 1);
    layout->addWidget(new QLabel(u"各组回答"_s, this));
    layout->addWidget(m_cells, 1);
    layout->addWidget(m_summary);
    layout->addWidget(m_ranking, 1);
}

void BlindResults::reveal(const Experiment& experiment, const QList<BlindRound>& rounds)
{
    // With no rounds the index is -1, for which value() gives a default round where at() would
    // assert.
    fill(m_pairs, pairLines(experiment, rounds.value(rounds.size() - 1)));
    fill(m_cells, cellLines(experiment, rounds));
    m_summary->setText(u"排名（Bradley–Terry 拟合，%1 轮，%2 次评价）"_s.arg(rounds.size())
                           .arg(VoteTally::votes(rounds)));
    fill(m_ranking, VoteTable::ranking(experiment, rounds));
}
