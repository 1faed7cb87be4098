#include "window/comparechart.h"

#include "json/servertext.h"
#include "window/modelbox.h"

#include <QBarCategoryAxis>
#include <QBoxPlotSeries>
#include <QBoxSet>
#include <QChartView>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

SweepTable::Column columnOf(CompareChart::Figure figure)
{
    return figure == CompareChart::Figure::EvalRate ? SweepTable::EvalRate : SweepTable::FirstChunk;
}

// A box's name: the model's whole, its variant's and its server's where they tell boxes apart.
QString nameOf(const SweepRow& row, bool servers)
{
    QString name = ServerText::line(row.name, ModelBox::nameChars);
    if (!row.variantName.isEmpty())
        name += u" · "_s + ServerText::line(row.variantName);
    if (servers)
        name += u" @ "_s + ServerText::line(row.server);
    return name;
}

} // namespace

CompareChart::CompareChart(QWidget* parent)
    : QWidget(parent)
    // Given to the view as it is made: a chart set later would leave the view's first one to us.
    , m_view(new QChartView(new QChart, this))
    , m_category(new QBarCategoryAxis)
    , m_values(new QValueAxis)
    , m_names(new QLabel)
    , m_namesArea(new QScrollArea(this))
{
    QChart* chart = m_view->chart(); // the view's, with its series and axes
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

QList<QList<double>> CompareChart::boxes() const
{
    QList<QList<double>> boxes;
    for (const QBoxPlotSeries* series : m_boxes) {
        const QBoxSet* box = series->boxSets().constFirst();
        boxes.append({ box->at(QBoxSet::LowerExtreme), box->at(QBoxSet::LowerQuartile),
            box->at(QBoxSet::Median), box->at(QBoxSet::UpperQuartile),
            box->at(QBoxSet::UpperExtreme) });
    }
    return boxes;
}

QStringList CompareChart::names() const
{
    QStringList names;
    for (const QBoxPlotSeries* series : m_boxes)
        names.append(series->name());
    return names;
}

QChart* CompareChart::chart() const { return m_view->chart(); }

void CompareChart::redraw()
{
    QChart* chart = m_view->chart();
    // The series are made again, which the chart's theme then colours in their order, as on
    // their first addition.
    for (QBoxPlotSeries* series : std::exchange(m_boxes, {})) {
        chart->removeSeries(series);
        delete series;
    }
    const SweepTable::Column column = columnOf(m_figure);
    const bool servers = std::any_of(m_rows.cbegin(), m_rows.cend(),
        [&](const SweepRow& row) { return row.server != m_rows.constFirst().server; });
    double top = 0;
    for (const SweepRow& row : m_rows) {
        const SweepFigure& figure = *SweepTable::figure(row, column);
        if (!figure.median)
            continue;
        auto* series = new QBoxPlotSeries(chart);
        series->setName(nameOf(row, servers));
        series->append(new QBoxSet(*figure.min, *figure.lowerQuartile, *figure.median,
            *figure.upperQuartile, *figure.max));
        chart->addSeries(series);
        series->attachAxis(m_category);
        series->attachAxis(m_values);
        m_boxes.append(series);
        top = std::max(top, *figure.max);
    }
    // Room above the highest whisker.
    m_values->setRange(0, top > 0 ? top * 1.1 : 1);
    m_values->applyNiceNumbers();
    m_values->setTitleText(SweepTable::unit(column));

    QStringList names;
    for (QBoxPlotSeries* series : m_boxes) { // brush() is not const
        // The square and the name stay together; the names wrap between them and at the name's
        // own break opportunities.
        names.append(u"<span style=\"color:%1\">■</span>&nbsp;%2"_s.arg(
            series->brush().color().name(), series->name().toHtmlEscaped()));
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
// they scroll: the boxes keep the rest.
void CompareChart::fitNames()
{
    if (m_namesArea->isHidden())
        return;
    const int needed = m_names->heightForWidth(m_namesArea->width());
    m_namesArea->setFixedHeight(std::clamp(needed, 0, height() / 3));
}
