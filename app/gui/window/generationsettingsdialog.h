#pragma once

#include "base/failure.h"
#include "settings/generationsettings.h"

#include <QDialog>
#include <QHash>
#include <QList>

class OllamaApiManager;
class OptionSpinBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class Show;

// The settings that every question of the window is asked with: a system prompt, the model's
// options, thinking, the answer's format and how long the model stays loaded. Not modal, and
// without an OK: every change that is valid holds at once for the next question, and a field
// whose text is not valid says why beside it and is not sent. The model's own values (from its
// details, asked through `manager`) are what the fields left unset show: a number's "默认 (0.6)",
// a text's greyed placeholder.
class GenerationSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit GenerationSettingsDialog(OllamaApiManager* manager, QWidget* parent = nullptr);
    ~GenerationSettingsDialog() override;

    const GenerationSettings& settings() const { return m_settings; }
    // Shows `settings` in the fields (an unknown option is kept as it is, unseen); emits
    // settingsChanged when they differ from the current ones.
    void setSettings(const GenerationSettings& settings);
    // The model whose own values are the placeholders; asked for while the dialog is shown, and
    // each time it is shown.
    void setModel(const QString& model);

Q_SIGNALS:
    void settingsChanged(const GenerationSettings& settings);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One option's row: its "使用", its input, and why the input is refused.
    struct OptionRow {
        const GenerationSettings::Rule* rule;
        QCheckBox* use;
        OptionSpinBox* number = nullptr;
        QPlainTextEdit* lines = nullptr; // the stop words, one a line
        QLabel* error;
    };

    void askModelDefaults();
    void onModelDetails(const QString& model, const Result<Show>& show);
    void showModelDefaults(const Show* show);
    void typed(OptionRow& row);
    // Reads every field into the settings; emits settingsChanged when they changed.
    void update();
    // What the row's input holds, while its "使用" is checked; null when nothing is typed.
    nlohmann::ordered_json typedValue(const OptionRow& row) const;

    OllamaApiManager* m_manager;
    GenerationSettings m_settings;
    nlohmann::ordered_json m_others = nlohmann::ordered_json::object(); // options not shown
    QString m_model;
    QString m_asked; // the model whose details are on their way
    bool m_filling = false; // the fields are being set from settings, not typed

    QPlainTextEdit* m_system;
    QList<OptionRow> m_rows;
    QComboBox* m_think;
    QLabel* m_thinkSupport; // the model cannot think, where its details say so
    QComboBox* m_format;
    QPlainTextEdit* m_schema;
    QLabel* m_formatError;
    QComboBox* m_keepAlive;
    QLabel* m_keepAliveError;
};
