#pragma once

#include "generation/serverstats.h"

#include <QLabel>

// The server's own figures for the last answer, at the right end of the status bar, beside the
// status bar's own message, after why the model stopped when it was not at its own end: empty
// while an answer runs and after one that was stopped or failed.
class ServerStatsLabel : public QLabel {
    Q_OBJECT
public:
    explicit ServerStatsLabel(QWidget* parent = nullptr);

    void showStats(const ServerStats& stats);
    void clearStats();
    // The figures shown, for whoever keeps a record of the answer; empty when none are.
    const ServerStats& stats() const { return m_stats; }

private:
    ServerStats m_stats;
};
