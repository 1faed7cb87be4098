#pragma once

#include "settings/generationsettings.h"

#include <QList>
#include <QString>

// The generation settings in the window's words: each option's labels and the values it takes,
// why a value is refused, and the settings in use in short and in full.
namespace GenerationSettingsText {

// The dialog's label of an option: "温度", "上下文长度".
QString label(const GenerationSettings::Rule& rule);
// The values an option takes, as the dialog says them: "0 到 2", "-1，或 1 到 1048576".
QString range(const GenerationSettings::Rule& rule);
// Why a value is refused, to stand beside its field: "须在 0 到 2 之间", "须为整数，在 1 到 1000
// 之间", "须为 JSON 对象".
QString reason(const GenerationSettings::Refusal& refusal);

// One item per setting in use, the options first, in the order they were set: "温度 0.2",
// "种子 42", "上下文 8192", "系统提示词", "思考 关闭", "格式 JSON", "保持加载 5m". Empty when
// nothing is set.
QList<QString> summaryItems(const GenerationSettings& settings);
// The items joined by " · ": the status bar's one line.
QString summary(const GenerationSettings& settings);
// "参数: " and the summary, for the history and the comparison; empty when nothing is set.
QString line(const GenerationSettings& settings);
// Every setting in use with its full value, one per line, for a tooltip.
QString details(const GenerationSettings& settings);

} // namespace GenerationSettingsText
