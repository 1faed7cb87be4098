#pragma once

#include "settings/generationsettings.h"

#include <QDoubleSpinBox>

// A number option's input in the settings dialog: Qt's spin box over the option's range, whose
// value one step below the range stands for "not set" and names the model's own value ("默认
// (0.6)"). Steps from "not set" start at that value, the one that holds; -1 of num_predict and
// its range are one step apart. A double spin box with no decimals holds every whole number an
// option takes (a seed up to 4294967295, beyond an int).
//
// What is typed is checked by the option's rule, not by the box: a value out of range, or no
// number at all, stays as typed, so that the dialog can say why beside it, where the box's own
// check would drop the keystroke without a word. Leaving the box with such a text puts back the
// value it had before.
class OptionSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit OptionSpinBox(const GenerationSettings::Rule& rule, QWidget* parent = nullptr);

    // The model's own value as its details give it; empty when they name none.
    void setModelValue(const QString& value);
    // Shows `value` (a number the option takes), or "not set" for null.
    void showValue(const nlohmann::ordered_json& value);
    // What the box shows, as JSON reads it; null while it is empty or shows "not set".
    nlohmann::ordered_json typed() const;

Q_SIGNALS:
    // The text changed, typed or set.
    void edited();

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

private:
    bool isUnset() const { return value() == minimum(); }

    const GenerationSettings::Rule& m_rule;
    double m_start = 0; // where steps from "not set" start
    bool m_quiet = false; // the text is put back, not edited
};
