/*
 * Maps between a run-order index and its cell, and lays a variant's settings over the
 * experiment's. Questions vary fastest, then variants, then models; cell() and cellIndex() must
 * keep the same order.
 */
#include "generation/sweepplan.h"

#include <algorithm>

int SweepPlan::cellCount() const
{
    return int(questions.size()) * int(models.size()) * variantCount();
}

SweepCell SweepPlan::cell(int index) const
{
    // At least 1, so that a plan without questions divides by no zero. With 3 questions and 2
    // variants, index 10 is question 1, model 10 / 6 = 1, variant 4 / 3 = 1.
    const int perQuestion = std::max<int>(1, int(questions.size()));
    const int perModel = perQuestion * variantCount();
    return SweepCell { index % perQuestion, index / perModel, index % perModel / perQuestion };
}

int SweepPlan::cellIndex(const SweepCell& cell) const
{
    return (cell.model * variantCount() + cell.variant) * int(questions.size()) + cell.question;
}

QString SweepPlan::variantName(int variant) const
{
    return variants.isEmpty() ? QString() : variants.value(variant).name;
}

GenerationSettings SweepPlan::settingsOf(int variant) const
{
    if (variants.isEmpty())
        return settings;
    const GenerationSettings& over = variants.value(variant).settings;
    GenerationSettings asked = settings;
    if (!over.system.isEmpty())
        asked.system = over.system;
    // Options merge key by key; the other members are replaced whole.
    for (const auto& [key, value] : over.options.items())
        asked.options[key] = value;
    if (over.think)
        asked.think = over.think;
    if (!over.format.is_null())
        asked.format = over.format;
    if (!over.keepAlive.isEmpty())
        asked.keepAlive = over.keepAlive;
    return asked;
}

QStringList SweepPlan::servers() const
{
    QStringList servers;
    for (const SweepModel& model : models) {
        if (!servers.contains(model.server))
            servers.append(model.server);
    }
    return servers;
}
