#pragma once

#include "generation/sweeptable.h"

#include <QWidget>

class QBarCategoryAxis;
class QBoxPlotSeries;
class QChart;
class QChartView;
class QLabel;
class QScrollArea;
class QValueAxis;

// The comparison's chart: per model and variant the distribution over its runs of the generation
// rate, or of the time to the first chunk, as a box (the least and the greatest value, the
// quartiles, the median), drawn by Qt Charts with the unit on the value axis; beneath it, the
// models' and variants' names in their boxes' colours.
//
// The names are a label of our own, not the category axis or the legend of Qt Charts: those cut
// every label to what fits in 40 % of the chart ("qwen…" for qwen2.5 and qwen3 alike), where a
// label wraps a long name at its hyphens and slashes and shows it whole. Each box is a series of
// its own, side by side in one category as the boxes of Qt's own box plot example, so that the
// chart's theme colours each.
class CompareChart : public QWidget {
    Q_OBJECT
public:
    enum class Figure { EvalRate, FirstChunk };

    explicit CompareChart(QWidget* parent = nullptr);

    // One box per row that has the figure: SweepTable::spreads().
    void setRows(const QList<SweepRow>& rows);
    void setFigure(Figure figure);
    Figure figure() const { return m_figure; }

    // What is shown, for whoever reads the chart back: each box's five values (least, lower
    // quartile, median, upper quartile, greatest) and its name, in the same order, and the chart
    // itself.
    QList<QList<double>> boxes() const;
    QStringList names() const;
    QChart* chart() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    void fitNames();

    QList<SweepRow> m_rows;
    Figure m_figure = Figure::EvalRate;
    QChartView* m_view;
    QList<QBoxPlotSeries*> m_boxes; // the chart's
    QBarCategoryAxis* m_category;
    QValueAxis* m_values;
    QLabel* m_names;
    QScrollArea* m_namesArea;
};
