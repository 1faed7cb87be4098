/*
 * Keeps the newest total of each layer by digest and sums them on demand, so a repeated line
 * replaces its layer's figures.
 */
#include "generation/pullmeter.h"

#include <chrono>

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

void PullMeter::add(const PullProgress& progress)
{
    m_latest = progress;
    if (progress.digest.isEmpty() || progress.total <= 0)
        return;
    m_layers[progress.digest] = { progress.total, std::min(progress.completed, progress.total) };
    const Reading now = reading();
    m_latestTime = m_clock();
    // Bytes present at the first sized line are the baseline. With 400 of 1000 at 10 s and 700 at
    // 12 s, the rate is 300 / 2 = 150 and 300 / 150 = 2 s remain.
    if (!m_firstTime) {
        m_firstTime = m_latestTime;
        m_firstCompleted = now.completed;
    }
}

PullMeter::Reading PullMeter::reading() const
{
    Reading r;
    r.status = m_latest.status;
    for (const Layer& layer : m_layers) {
        r.total += layer.total;
        r.completed += layer.completed;
    }
    // A rate needs some time and some bytes: the first lines of a layer say only its size.
    if (m_firstTime && m_latestTime - *m_firstTime >= 0.5 && r.completed > m_firstCompleted) {
        r.rate = double(r.completed - m_firstCompleted) / (m_latestTime - *m_firstTime);
        r.remaining = double(r.total - r.completed) / *r.rate;
    }
    return r;
}
