/*
 * Passes the ends of runs, blind rounds and votes on to the library under the number of the
 * experiment being recorded. The record calls go through write(), which drops them when nothing is
 * recorded, holds them while the first save is under way and otherwise issues them at once.
 * Results come back later through callbacks that carry the generation they were issued under, so
 * an answer for an earlier experiment cannot touch the present one.
 */
#include "library/experimentrecorder.h"

#include "library/experimentlibrary.h"
#include "sweep/modelsweep.h"

ExperimentRecorder::ExperimentRecorder(ExperimentLibrary& library, QObject* parent)
    : QObject(parent)
    , m_library(library)
{
}

void ExperimentRecorder::save(
    const Experiment& experiment, const QList<BlindRound>& rounds, const QString& name)
{
    reset();
    m_state = State::Saving;
    // Read after reset() has raised it. A later save(), attach() or forget() raises it again, and
    // the callback then finds a different number and does nothing.
    const quint64 generation = m_generation;
    m_library.save(experiment, rounds, name, this, [this, generation](const Result<qint64>& id) {
        if (generation != m_generation)
            return;
        if (!id) {
            stop(id.error());
            return;
        }
        m_state = State::Saved;
        m_id = *id;
        // m_state and m_id are set before the held calls run, and the list is emptied first. The
        // calls enter the library's queue in the order they came, ahead of anything a receiver of
        // saved() asks for.
        for (const auto& call : std::exchange(m_afterSave, {}))
            call(*id);
        Q_EMIT saved(*id);
    });
}

void ExperimentRecorder::attach(qint64 id)
{
    reset();
    m_state = State::Saved;
    m_id = id;
}

void ExperimentRecorder::follow(const ModelSweep& sweep)
{
    // Without this, a second follow() would record runs of both sweeps under the same positions.
    disconnect(m_followed);
    m_followed = connect(&sweep, &ModelSweep::runEnded, this,
        [this, &sweep](int run) { recordRun(run, sweep.runs()[run]); });
}

void ExperimentRecorder::forget()
{
    disconnect(m_followed);
    m_followed = {};
    reset();
}

void ExperimentRecorder::reset()
{
    m_state = State::Off;
    m_id.reset();
    m_afterSave.clear();
    // Makes the callbacks of all calls issued so far out of date.
    ++m_generation;
}

void ExperimentRecorder::recordRun(int run, const SweepRun& ended)
{
    if (ended.state != SweepRun::State::Ended)
        return;
    write([this, run, ended](qint64 id) {
        // The generation is taken when the write is issued. A held call cannot outlive its
        // experiment, because reset() clears the list.
        m_library.saveRun(
            id, run, ended, this, [this, generation = m_generation](const Result<void>& result) {
                written(generation, result);
            });
    });
}

void ExperimentRecorder::recordRound(int round, const BlindRound& blind)
{
    write([this, round, blind](qint64 id) {
        m_library.saveRound(
            id, round, blind, this, [this, generation = m_generation](const Result<void>& result) {
                written(generation, result);
            });
    });
}

void ExperimentRecorder::recordVote(int round, int pair, BlindVerdict verdict)
{
    write([this, round, pair, verdict](qint64 id) {
        m_library.saveVote(id, round, pair, verdict, this,
            [this, generation = m_generation](
                const Result<void>& result) { written(generation, result); });
    });
}

void ExperimentRecorder::write(std::function<void(qint64 id)> call)
{
    if (m_state == State::Saving)
        m_afterSave.append(std::move(call));
    else if (m_state == State::Saved)
        call(*m_id);
}

void ExperimentRecorder::written(quint64 generation, const Result<void>& result)
{
    // Several writes may be queued when one fails. stop() raises the generation, so the failures
    // of the others are not told again.
    if (generation == m_generation && !result)
        stop(result.error());
}

void ExperimentRecorder::stop(const Failure& failure)
{
    // Before the signal, so that a receiver which calls save() at once does not have its new
    // recording wiped.
    reset();
    Q_EMIT failed(failure);
}
