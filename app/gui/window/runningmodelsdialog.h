#pragma once

#include "records/ps.h"

#include <QDialog>
#include <QTimer>

#include <chrono>
#include <optional>

class OllamaApiManager;
class QLabel;
class QPushButton;
class QTableWidget;

// "运行中的模型…": the models the server holds in memory (GET /api/ps) with their size, the part
// of it in VRAM, how it is shared between GPU and CPU, the context they were loaded with and when
// the server unloads them; "卸载" unloads the selected one now and reads the list again, "刷新"
// reads it again. The queries run on the API request thread.
//
// While the dialog is in view it reads the list again refreshInterval after each reading has
// arrived, so a reading is never asked while one is on its way: one asked meanwhile (刷新, an
// unload) follows it, once. The selected model stays selected, wherever it moves in the list.
class RunningModelsDialog : public QDialog {
    Q_OBJECT
public:
    RunningModelsDialog(OllamaApiManager* manager, QWidget* parent = nullptr);

    // The table holds at most this many rows; the status line says how many more the server holds.
    static constexpr int shownRows = 1000;

    // Reads the list again, saying so in the status line.
    void refresh();

    // From a reading's arrival to the next, while in view: 5 s.
    std::chrono::milliseconds refreshInterval() const { return m_timer.intervalAsDuration(); }
    void setRefreshInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

    // "3 分钟后" for a time three and a half minutes from `now`; Ollama's RFC 3339 text.
    static QString expiryText(const QString& expiresAt, const QDateTime& now);
    // How `ollama ps` gives the model's place: "100% GPU", "42% GPU / 58% CPU", "100% CPU";
    // "未知" for figures that do not add up, empty without them.
    static QString processorText(std::optional<qint64> size, std::optional<qint64> sizeVram);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ask();
    void showModels(const Result<Ps>& ps);
    void unloadSelected();
    QString selectedModel() const;
    void unloaded(const QString& model, const Result<void>& unloaded);

    OllamaApiManager* m_manager;
    QTableWidget* m_table;
    QLabel* m_status;
    QPushButton* m_unload;
    QPushButton* m_refresh;
    QTimer m_timer; // single shot: the next reading, while in view
    bool m_asking = false; // a reading is on its way
    bool m_askAgain = false; // and another was asked meanwhile
};
