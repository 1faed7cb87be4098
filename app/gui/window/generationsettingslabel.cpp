/*
 * Shows generation settings as one elided line with the details as tooltip; default settings hide
 * the label.
 */
#include "window/generationsettingslabel.h"

#include "settings/generationsettingstext.h"

using namespace Qt::StringLiterals;

GenerationSettingsLabel::GenerationSettingsLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(u"label_generation_settings"_s);
    setTextFormat(Qt::PlainText);
    // Apart from the figures that follow it.
    setContentsMargins(0, 0, 16, 0);
    hide();
}

void GenerationSettingsLabel::showSettings(const GenerationSettings& settings)
{
    // The cut uses the font in force at this call; a later font change does not recompute it.
    setText(fontMetrics().elidedText(
        GenerationSettingsText::summary(settings), Qt::ElideRight, maxWidth));
    setToolTip(GenerationSettingsText::details(settings));
    setVisible(!settings.isDefault());
}
