#include "window/comparechart.h"

#include "json/servertext.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QValueAxis>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A category of the chart is a model's name; a long one would crowd out the bars.
constexpr qsizetype categoryChars = 24;

std::optional<double> figureOf(const SweepRow& row, CompareChart::Figure figure)
{
    return figure == CompareChart::Figure::EvalRate ? row.evalRate.median : row.firstChunk.median;
}

} // namespace

CompareChart::CompareChart(QWidget* parent)
    // Given to the view as it is made: a chart set later would leave the view's first one to us.
    : QChartView(new QChart, parent)
    , m_bars(new QBarSet(QString()))
    , m_models(new QBarCategoryAxis)
    , m_values(new QValueAxis)
{
    QChart* chart = this->chart(); // the view's, with its series and axes
    auto* series = new QBarSeries(chart);
    series->append(m_bars);
    series->setLabelsVisible(true);
    series->setLabelsFormat(u"@value"_s);
    series->setLabelsPrecision(4);
    chart->addSeries(series);
    chart->addAxis(m_models, Qt::AlignBottom);
    chart->addAxis(m_values, Qt::AlignLeft);
    series->attachAxis(m_models);
    series->attachAxis(m_values);
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(240, 180);
    redraw();
}

void CompareChart::setRows(const QList<SweepRow>& rows)
{
    m_rows = rows;
    redraw();
}

void CompareChart::setFigure(Figure figure)
{
    m_figure = figure;
    redraw();
}

QStringList CompareChart::categories() const { return m_models->categories(); }

void CompareChart::redraw()
{
    QStringList names;
    QList<double> values;
    for (const SweepRow& row : m_rows) {
        const std::optional<double> value = figureOf(row, m_figure);
        if (row.completed == 0 || !value)
            continue;
        // Two models may share a shortened name; a category must be unique.
        QString name = ServerText::line(row.name, categoryChars);
        while (names.contains(name))
            name += u' ';
        names.append(name);
        values.append(*value);
    }
    m_bars->remove(0, m_bars->count());
    m_bars->append(values);
    m_models->setCategories(names);
    const double top = values.isEmpty() ? 1 : *std::max_element(values.cbegin(), values.cend());
    m_values->setRange(0, top > 0 ? top * 1.15 : 1);
    m_values->setTitleText(m_figure == Figure::EvalRate
            ? SweepTable::header(SweepTable::EvalRate)
            : SweepTable::header(SweepTable::FirstChunk));
    m_bars->setLabel(m_values->titleText());
}
