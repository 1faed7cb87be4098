#include "window/comparechart.h"

#include "json/servertext.h"
#include "window/modelbox.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

SweepTable::Column columnOf(CompareChart::Figure figure)
{
    return figure == CompareChart::Figure::EvalRate ? SweepTable::EvalRate : SweepTable::FirstChunk;
}

std::optional<double> figureOf(const SweepRow& row, CompareChart::Figure figure)
{
    return figure == CompareChart::Figure::EvalRate ? row.evalRate.median : row.firstChunk.median;
}

} // namespace

CompareChart::CompareChart(QWidget* parent)
    : QWidget(parent)
    // Given to the view as it is made: a chart set later would leave the view's first one to us.
    , m_view(new QChartView(new QChart, this))
    , m_bars(new QBarSeries(m_view->chart()))
    , m_category(new QBarCategoryAxis)
    , m_values(new QValueAxis)
    , m_names(new QLabel)
    , m_namesArea(new QScrollArea(this))
{
    QChart* chart = m_view->chart(); // the view's, with its series and axes
    // Each model a bar set of its own, side by side in the one category, each in its colour.
    m_bars->setBarWidth(0.9);
    m_bars->setLabelsVisible(true);
    m_bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    m_bars->setLabelsFormat(u"@value"_s);
    // Enough digits for any value rounded as the table shows it: the label then reads as the cell.
    m_bars->setLabelsPrecision(12);
    chart->addSeries(m_bars);
    m_category->append(QString());
    m_category->setVisible(false);
    chart->addAxis(m_category, Qt::AlignBottom);
    m_values->setLabelFormat(u"%g"_s);
    chart->addAxis(m_values, Qt::AlignLeft);
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumSize(240, 140);

    m_names->setObjectName(u"label_compare_chart_names"_s);
    m_names->setTextFormat(Qt::RichText);
    m_names->setWordWrap(true);
    m_namesArea->setObjectName(u"scroll_compare_chart_names"_s);
    m_namesArea->setWidget(m_names);
    m_namesArea->setWidgetResizable(true);
    m_namesArea->setFrameShape(QFrame::NoFrame);
    m_namesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_namesArea);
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

QList<double> CompareChart::values() const
{
    QList<double> values;
    for (const QBarSet* set : m_bars->barSets())
        values.append(set->at(0));
    return values;
}

QStringList CompareChart::names() const
{
    QStringList names;
    for (const QBarSet* set : m_bars->barSets())
        names.append(set->label());
    return names;
}

QChart* CompareChart::chart() const { return m_view->chart(); }

void CompareChart::redraw()
{
    QChart* chart = m_view->chart();
    const SweepTable::Column column = columnOf(m_figure);
    const double scale = std::pow(10.0, SweepTable::decimals(column));
    // Taken off the chart and put back with its new sets, which the chart's theme then colours
    // in their order, as it does on its first addition.
    chart->removeSeries(m_bars);
    m_bars->clear();
    double top = 0;
    for (const SweepRow& row : m_rows) {
        const std::optional<double> value = figureOf(row, m_figure);
        if (row.completed == 0 || !value)
            continue;
        auto* set = new QBarSet(ServerText::line(row.name, ModelBox::nameChars));
        const double shown = std::round(*value * scale) / scale;
        set->append(shown);
        // Above the bar, on the chart's background: in the axes' colour, not the bar's light one.
        set->setLabelColor(m_values->labelsColor());
        m_bars->append(set);
        top = std::max(top, shown);
    }
    chart->addSeries(m_bars);
    m_bars->attachAxis(m_category);
    m_bars->attachAxis(m_values);
    // Room above the highest bar for its label.
    m_values->setRange(0, top > 0 ? top * 1.15 : 1);
    m_values->applyNiceNumbers();
    m_values->setTitleText(SweepTable::unit(column));

    QStringList names;
    for (QBarSet* set : m_bars->barSets()) { // color() is not const
        // The square and the name stay together; the names wrap between them and at the name's
        // own break opportunities.
        names.append(u"<span style=\"color:%1\">■</span>&nbsp;%2"_s.arg(
            set->color().name(), set->label().toHtmlEscaped()));
    }
    m_names->setText(names.join(u"&nbsp;&nbsp; "_s));
    m_namesArea->setHidden(names.isEmpty());
    fitNames();
}

void CompareChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitNames();
}

// The names as high as they need at the chart's width, up to a third of its height, beyond which
// they scroll: the bars keep the rest.
void CompareChart::fitNames()
{
    if (m_namesArea->isHidden())
        return;
    const int needed = m_names->heightForWidth(m_namesArea->width());
    m_namesArea->setFixedHeight(std::clamp(needed, 0, height() / 3));
}
