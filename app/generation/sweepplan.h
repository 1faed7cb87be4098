#pragma once

#include "settings/generationsettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One model of an experiment: a model is the server that holds it and its name there, and two
// servers' models of one name are two models.
struct SweepModel {
    QString name;
    std::optional<qint64> size; // bytes on disk, where the server's model list gave it
    QString server {}; // the server's base address; empty: the current `server`, fixed at start

    bool operator==(const SweepModel&) const = default;
};

// A named set of generation settings compared as if it were another model: each member set here
// holds in place of the experiment's own (the options key by key), each left at its default
// keeps the experiment's.
struct SweepVariant {
    QString name;
    GenerationSettings settings;

    bool operator==(const SweepVariant&) const = default;
};

// One question asked of one model with one variant: indexes into the plan's lists.
struct SweepCell {
    int question = 0;
    int model = 0;
    int variant = 0;

    bool operator==(const SweepCell&) const = default;
};

// What an experiment asks: every question of every model with every variant, each such cell
// `runsPerCell` times.
//
// The cells run model by model, and a model's cells variant by variant, then question by
// question, each cell's runs together: a model is loaded once for all its cells, and a variant
// that changes how the runner is loaded (a context length) reloads it once, not at every
// question.
struct SweepPlan {
    QStringList questions;
    QList<SweepModel> models;
    QList<SweepVariant> variants; // none: the settings alone, one variant without a name
    GenerationSettings settings; // the experiment's own, under every variant
    int runsPerCell = 1; // 1 to maxRuns
    // Before each model's first run it is unloaded (keep_alive 0), so that the run loads it cold.
    bool unloadFirst = false;
    // After each model's last run it is unloaded, so that the next one loads into free memory.
    bool unload = false;
    // The first run of each cell is left out of the statistics, a warm-up; it is still shown.
    bool discardFirst = false;

    static constexpr int maxRuns = 20;
    // A plan of more runs than this is asked about before it starts.
    static constexpr qint64 confirmedRuns = 10000;

    bool operator==(const SweepPlan&) const = default;

    int variantCount() const { return variants.isEmpty() ? 1 : int(variants.size()); }
    int cellCount() const;
    qint64 runCount() const { return qint64(cellCount()) * runsPerCell; }
    // The cell at `index` of the order in which they run, and back.
    SweepCell cell(int index) const;
    int cellIndex(const SweepCell& cell) const;
    // "" for the experiment's settings alone.
    QString variantName(int variant) const;
    // What a cell of `variant` is asked with: the variant's settings over the experiment's.
    GenerationSettings settingsOf(int variant) const;
    // Whether run `index` of a cell counts in the statistics.
    bool counted(int index) const { return !discardFirst || index > 0; }
    // The servers that the models are on, each once, in the order of their first model.
    QStringList servers() const;
};
