#include "window/optionspinbox.h"

#include "text/servertext.h"

#include <QLineEdit>
#include <QStyle>

#include <algorithm>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using Rule = GenerationSettings::Rule;

namespace {

// The model's value in "默认 (…)": a number, or a word a server sent in its place.
constexpr qsizetype modelValueChars = 40;

// The decimals a fraction keeps: as many as anyone types, few enough that steps of 0.05 add up
// without a binary remainder.
constexpr int fractionDecimals = 6;

} // namespace

OptionSpinBox::OptionSpinBox(const Rule& rule, QWidget* parent)
    : QDoubleSpinBox(parent)
    , m_rule(rule)
{
    const bool whole = rule.type == Rule::Type::Integer;
    // Read as JSON reads numbers, whatever the user's language.
    setLocale(QLocale::c());
    setDecimals(whole ? 0 : fractionDecimals);
    setSingleStep(whole ? 1 : 0.05);
    setRange((rule.minusOne ? -1 : rule.min) - singleStep(), rule.max);
    // The value follows the text once it is finished, so that leaving a refused text puts back
    // the value from before it, not one of the numbers on the way.
    setKeyboardTracking(false);
    setModelValue({});
    setValue(minimum());
    // The box sets its text with the line edit's signals blocked: a value set is told by its
    // own signal, and a text put back when the box is left by the end of the editing.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        if (!m_quiet)
            Q_EMIT edited();
    });
    connect(this, &QDoubleSpinBox::textChanged, this, &OptionSpinBox::edited);
    connect(this, &QAbstractSpinBox::editingFinished, this, &OptionSpinBox::edited);
}

void OptionSpinBox::setModelValue(const QString& value)
{
    const ordered_json read = GenerationSettings::readValue(value);
    // Without one the option takes, the steps start as near 0 as the range allows.
    m_start = read.is_number() && m_rule.check(read) ? read.get<double>()
                                                     : std::clamp(0.0, m_rule.min, m_rule.max);
    // Naming another value must not take away what is being typed.
    const QString shown = lineEdit()->text();
    const bool typing = shown != specialValueText();
    m_quiet = true;
    setSpecialValueText(
        value.isEmpty() ? u"默认"_s : u"默认 (%1)"_s.arg(ServerText::line(value, modelValueChars)));
    if (typing)
        lineEdit()->setText(shown);
    m_quiet = false;
}

void OptionSpinBox::showValue(const ordered_json& value)
{
    setValue(value.is_number() ? value.get<double>() : minimum());
}

ordered_json OptionSpinBox::typed() const
{
    const QString shown = text().trimmed();
    if (shown.isEmpty() || shown == specialValueText())
        return nullptr;
    return GenerationSettings::readValue(shown);
}

QValidator::State OptionSpinBox::validate(QString& input, int&) const
{
    if (input == specialValueText() || m_rule.check(GenerationSettings::readValue(input.trimmed())))
        return QValidator::Acceptable;
    return QValidator::Intermediate;
}

void OptionSpinBox::fixup(QString& input) const
{
    // Emptied: not set.
    if (input.trimmed().isEmpty())
        input = specialValueText();
}

double OptionSpinBox::valueFromText(const QString& text) const
{
    const ordered_json read = GenerationSettings::readValue(text.trimmed());
    return read.is_number() ? read.get<double>() : minimum();
}

QString OptionSpinBox::textFromValue(double value) const
{
    // As the value is sent: no trailing zeros.
    return QString::number(value, 'g', 15);
}

void OptionSpinBox::stepBy(int steps)
{
    // From the number shown: the one typed, or the model's own.
    const ordered_json shown = typed();
    double next = (shown.is_number() ? shown.get<double>() : m_start) + steps * singleStep();
    if (m_rule.minusOne && next > -1 && next < m_rule.min)
        next = steps > 0 ? m_rule.min : -1;
    // Bounded by the range; below it, "not set".
    setValue(next);
    if (style()->styleHint(QStyle::SH_SpinBox_SelectOnStep, nullptr, this))
        selectAll();
}

QAbstractSpinBox::StepEnabled OptionSpinBox::stepEnabled() const
{
    // Not set, either way starts from the model's own value.
    return isUnset() ? StepUpEnabled | StepDownEnabled : QDoubleSpinBox::stepEnabled();
}
