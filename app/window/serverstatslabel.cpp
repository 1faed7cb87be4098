/*
 * Shows one answer's figures as text and tool tip; clearing shows default figures, so the stored
 * ones always match the label.
 */
#include "window/serverstatslabel.h"

using namespace Qt::StringLiterals;

ServerStatsLabel::ServerStatsLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(u"label_server_stats"_s);
    setTextFormat(Qt::PlainText);
}

void ServerStatsLabel::showStats(const ServerStats& stats)
{
    m_stats = stats;
    setText(stats.label());
    setToolTip(stats.toolTip());
}

void ServerStatsLabel::clearStats() { showStats(ServerStats()); }
