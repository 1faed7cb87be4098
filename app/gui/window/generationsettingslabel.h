#pragma once

#include <QLabel>

struct GenerationSettings;

// The settings that the next question is asked with, in short, on the status bar beside the
// server's figures; each in full in its tooltip. Hidden while none is in use.
class GenerationSettingsLabel : public QLabel {
    Q_OBJECT
public:
    explicit GenerationSettingsLabel(QWidget* parent = nullptr);

    void showSettings(const GenerationSettings& settings);

    // The widest the summary gets before it is cut with "…": the status bar's message needs
    // the room.
    static constexpr int maxWidth = 360;
};
