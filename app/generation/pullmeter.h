#pragma once

#include "generation/modelpull.h"

#include <QHash>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>

// What a pull has done so far, from its lines: the bytes completed over the bytes of all layers
// seen, the rate since the first bytes came and the time left at that rate.
class PullMeter {
public:
    struct Reading {
        QString status; // of the latest line
        qint64 completed = 0;
        qint64 total = 0;
        std::optional<double> rate; // bytes per second
        std::optional<double> remaining; // seconds
        int percent() const { return total > 0 ? int(completed * 100 / total) : 0; }
    };

    // Monotonic seconds.
    explicit PullMeter(std::function<double()> clock = {});

    void add(const PullProgress& progress);
    Reading reading() const;
    // The latest line's layer on its own: its bytes completed and in all.
    const PullProgress& latest() const { return m_latest; }

private:
    struct Layer {
        qint64 total = 0;
        qint64 completed = 0;
    };
    std::function<double()> m_clock;
    QHash<QString, Layer> m_layers;
    PullProgress m_latest;
    std::optional<double> m_firstTime; // when bytes were first reported
    qint64 m_firstCompleted = 0; // what was there already then (a resumed pull)
    double m_latestTime = 0;
};

Q_DECLARE_METATYPE(PullMeter::Reading)
