#pragma once

#include "records/ps.h"

#include <QDialog>

class OllamaApiManager;
class QLabel;
class QPushButton;
class QTableWidget;

// "运行中的模型…": the models the server holds in memory (GET /api/ps) with their size, the part
// of it in VRAM and when the server unloads them; "卸载" unloads the selected one now and reads
// the list again, "刷新" reads it again. The queries run on the API request thread.
class RunningModelsDialog : public QDialog {
    Q_OBJECT
public:
    RunningModelsDialog(OllamaApiManager* manager, QWidget* parent = nullptr);

    // The table holds at most this many rows; the status line says how many more the server holds.
    static constexpr int shownRows = 1000;

    void refresh();

    // "3 分钟后" for a time three and a half minutes from `now`; Ollama's RFC 3339 text.
    static QString expiryText(const QString& expiresAt, const QDateTime& now);

private:
    void showModels(const Result<Ps>& ps);
    void unloadSelected();
    QString selectedModel() const;
    void unloaded(const QString& model, const Result<void>& unloaded);

    OllamaApiManager* m_manager;
    QTableWidget* m_table;
    QLabel* m_status;
    QPushButton* m_unload;
    QPushButton* m_refresh;
};
