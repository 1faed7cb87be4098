#pragma once

#include "generation/sweeptable.h"

#include <QChartView>

class QBarCategoryAxis;
class QBarSet;
class QValueAxis;

// The comparison's bar chart: one bar per model that completed a run, of its generation rate or
// of its time to the first chunk (the median of its runs, as in the table), drawn by Qt Charts.
class CompareChart : public QChartView {
    Q_OBJECT
public:
    enum class Figure { EvalRate, FirstChunk };

    explicit CompareChart(QWidget* parent = nullptr);

    void setRows(const QList<SweepRow>& rows);
    void setFigure(Figure figure);
    Figure figure() const { return m_figure; }

    // The bars shown, one value per model; for whoever reads the chart back.
    const QBarSet* bars() const { return m_bars; }
    QStringList categories() const;

private:
    void redraw();

    QList<SweepRow> m_rows;
    Figure m_figure = Figure::EvalRate;
    QBarSet* m_bars;
    QBarCategoryAxis* m_models;
    QValueAxis* m_values;
};
