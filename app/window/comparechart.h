#pragma once

#include "generation/sweeptable.h"

#include <QWidget>

class QBarCategoryAxis;
class QBarSeries;
class QChart;
class QChartView;
class QLabel;
class QScrollArea;
class QValueAxis;

// The comparison's bar chart: one bar per model that completed a run, of its generation rate or
// of its time to the first chunk (the median of its runs to the table's digits, as the table shows
// it), drawn by Qt Charts, the unit on the value axis; beneath it, the models' names in their bars'
// colours.
//
// The names are a label of our own, not the category axis or the legend of Qt Charts: those cut
// every label to what fits in 40 % of the chart ("qwen…" for qwen2.5 and qwen3 alike), where a
// label wraps a long name at its hyphens and slashes and shows it whole.
class CompareChart : public QWidget {
    Q_OBJECT
public:
    enum class Figure { EvalRate, FirstChunk };

    explicit CompareChart(QWidget* parent = nullptr);

    void setRows(const QList<SweepRow>& rows);
    void setFigure(Figure figure);
    Figure figure() const { return m_figure; }

    // What is shown, for whoever reads the chart back: the bars' values and the models' names,
    // in the same order, and the chart itself.
    QList<double> values() const;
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
    QBarSeries* m_bars;
    QBarCategoryAxis* m_category;
    QValueAxis* m_values;
    QLabel* m_names;
    QScrollArea* m_namesArea;
};
