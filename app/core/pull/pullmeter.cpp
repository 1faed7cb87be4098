/*
 * Turns the lines of a pull into running sums over its layers, and those sums into a rate and a
 * time left. Each counted line takes its layer's old share out, stores the new one and puts that
 * in, so the sums match the stored layers unless they overflow. reading() works from what add()
 * left behind and does not ask the clock itself.
 */
#include "pull/pullmeter.h"

#include <QtNumeric>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

PullMeter::PullMeter(std::function<double()> clock)
    : m_clock(clock ? std::move(clock) : std::function<double()>(&monotonicSeconds))
{
}

int PullMeter::percent(std::optional<qint64> completed, std::optional<qint64> total)
{
    if (!completed || !total || *total <= 0)
        return 0;
    // Converting to int cuts the fraction off: 999 of 1000 bytes is 99.9 and gives 99, so 100 is
    // not shown early.
    return int(std::clamp(double(*completed) * 100 / double(*total), 0.0, 100.0));
}

void PullMeter::count(const std::optional<Layer>& layer, bool in)
{
    if (!layer) {
        m_unknownLayers += in ? 1 : -1;
        return;
    }
    // After an overflow the sums no longer match the layers, so they are left alone. Unknown
    // layers are still counted above.
    if (m_overflowed)
        return;
    if (!in) { // its share was put in before, without overflow
        m_total -= layer->total;
        m_completed -= layer->completed;
        return;
    }
    // Each figure is at most JsonFigure::max, so only over a thousand layers of petabytes each
    // can overflow.
    m_overflowed = qAddOverflow(m_total, layer->total, &m_total)
        || qAddOverflow(m_completed, layer->completed, &m_completed);
}

void PullMeter::add(const PullProgress& progress)
{
    m_latest = progress;
    if (progress.total && progress.completed)
        m_latest.completed = std::min(*progress.completed, *progress.total);
    // Such a line still updates the latest status but adds no layer. An unknown total is not equal
    // to 0, so it goes on and is held as an unknown layer.
    if (progress.digest.isEmpty() || progress.total == 0)
        return;
    std::optional<Layer> layer;
    if (m_latest.total && m_latest.completed)
        layer = Layer { *m_latest.total, *m_latest.completed };
    const auto held = m_layers.find(progress.digest);
    if (held != m_layers.end()) {
        // The old share must go out before it is overwritten. A layer going from 40 to 70 of 100
        // bytes leaves its total unchanged and adds 30 completed.
        count(*held, false);
        *held = layer;
    } else {
        m_layers.insert(progress.digest, layer);
    }
    count(layer, true);
    m_latestTime = m_clock();
    // Set after the first layer is counted, so the bytes that line reports are the baseline and
    // not part of the rate.
    if (!m_firstTime) {
        m_firstTime = m_latestTime;
        m_firstCompleted = m_completed;
    }
}

PullMeter::Reading PullMeter::reading() const
{
    Reading r;
    r.status = m_latest.status;
    if (m_unknownLayers > 0 || m_overflowed) {
        r.completed = r.total = std::nullopt;
        return r;
    }
    r.total = m_total;
    r.completed = m_completed;
    // A rate needs some time and some bytes: the first lines of a layer say only its size.
    const double elapsed = m_firstTime ? m_latestTime - *m_firstTime : 0;
    // With 300 bytes at first and 1300 two seconds later, the rate is 500 bytes per second. If the
    // total is 6300, the 5000 left take 10 seconds.
    if (elapsed >= 0.5 && m_completed > m_firstCompleted) {
        const double rate = double(m_completed - m_firstCompleted) / elapsed;
        if (std::isfinite(rate) && rate > 0) {
            r.rate = rate;
            const double remaining = double(m_total - m_completed) / rate;
            if (std::isfinite(remaining) && remaining >= 0 && remaining <= maxRemaining)
                r.remaining = remaining;
        }
    }
    return r;
}
