/*
 * Keeps the figures it was last given and shows them as one line with a tooltip; clearing is
 * showing default-constructed figures.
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
    // An answer cut short says so before its figures.
    QStringList parts { stats.doneReasonLabel(), stats.label() };
    // Empty parts go first, so that no separator stands beside nothing.
    parts.removeAll(QString());
    setText(parts.join(u" · "_s));
    setToolTip(stats.toolTip());
}

void ServerStatsLabel::clearStats() { showStats(ServerStats()); }
