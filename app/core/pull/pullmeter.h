#pragma once

#include "pull/modelpull.h"

#include <QHash>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>

// What a pull has done so far, from its lines: the bytes completed over the bytes of all layers
// seen, the rate since the first bytes came and the time left at that rate. The sums are kept as
// the lines come (a line replaces its layer's share), so that a pull of many layers costs the
// same per line as one of a few.
class PullMeter {
public:
    struct Reading {
        QString status; // of the latest line
        // Of all layers seen; nullopt while a layer's latest figures are not known, or when the
        // layers together hold more bytes than a qint64 counts.
        std::optional<qint64> completed = 0;
        std::optional<qint64> total = 0;
        std::optional<double> rate; // bytes per second
        std::optional<double> remaining; // seconds, at most maxRemaining
        int percent() const { return PullMeter::percent(completed, total); }
    };

    // A longer time left is no estimate worth showing: the rate is shown without it.
    static constexpr double maxRemaining = 100 * 86400.0;

    // Monotonic seconds.
    explicit PullMeter(std::function<double()> clock = {});

    void add(const PullProgress& progress);
    Reading reading() const;
    // The latest line's layer on its own: its bytes completed (at most its total) and in all.
    const PullProgress& latest() const { return m_latest; }

    // 0 to 100; 0 when either is not known or there is nothing to do.
    static int percent(std::optional<qint64> completed, std::optional<qint64> total);

private:
    struct Layer {
        qint64 total = 0;
        qint64 completed = 0; // at most total
    };
    // Takes a layer's share out of the sums or puts it in; nullopt is a layer not known.
    void count(const std::optional<Layer>& layer, bool in);

    std::function<double()> m_clock;
    QHash<QString, std::optional<Layer>> m_layers;
    qint64 m_total = 0;
    qint64 m_completed = 0;
    qsizetype m_unknownLayers = 0;
    bool m_overflowed = false; // the sums are lost for the rest of the pull
    PullProgress m_latest;
    std::optional<double> m_firstTime; // when bytes were first reported
    qint64 m_firstCompleted = 0; // what was there already then (a resumed pull)
    double m_latestTime = 0;
};

Q_DECLARE_METATYPE(PullMeter::Reading)
