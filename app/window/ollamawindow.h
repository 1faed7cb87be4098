#pragma once

#include "base/failure.h"
#include "records/show.h"
#include "records/tags.h"
#include "records/version.h"
#include "settings/generationsettings.h"
#include "window/clipboardcopies.h"

#include <QMainWindow>
#include <QPixmap>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class MainWindow;
}
class AnswerHistory;
class AnswerTurn;
class AnswerRecorder;
class CompareWindow;
class GenerationSettingsDialog;
class GenerationSettingsLabel;
class HistoryDialog;
class MarkdownUpdater;
class OllamaApiManager;
class PictureAttachment;
class RawUpdater;
class Reconnector;
class ServerStatsLabel;
class StatusLine;
class QClipboard;
class VisionModels;
class Worker;
struct HistoryEntry;
struct PictureQuestion;
struct Question;

// The main window: the question, the streamed answer in two views, the server and model boxes,
// and the operations group. Every handler runs on the GUI thread; the answers come from `worker`
// (streamed on its own thread, handed on from this one's event loop, the newest at a time) and the
// query results from `ollama_api_manager` (the API request thread) as queued signals.
class OllamaWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit OllamaWindow(QWidget* parent = nullptr);
    ~OllamaWindow() override;

    QPixmap pixmap_merge_v3(const QPixmap& pixmap1, const QPixmap& pixmap2, const QPixmap& pixmap3,
        bool vertical = false);
    QPixmap pixmap_merge(
        const QPixmap& pixmap1, const QPixmap& pixmap2, bool vertical = false, bool right = false);
    QPixmap server_pixmap();
    void on_btn_copy_pixmap_clicked();
    void on_text_output_customContextMenuRequested(const QPoint& pos);
    void on_ollama_api_versionSignal(const Result<Version>& version);
    void on_ollama_api_tagsSignal(const Result<Tags>& tags);
    void on_ollama_api_showSignal(const Result<Show>& show);
    void welcome();
    void version();
    void init_clipboard_options();
    void on_clipboard_changed();
    void update_output(const QString& text);
    void do_question();

    // The settings that every question of the window is asked with (menu 设置 → 生成参数…);
    // the session's only, none at the start.
    const GenerationSettings& generationSettings() const { return m_settings; }
    void setGenerationSettings(const GenerationSettings& settings);

Q_SIGNALS:
    void generationSettingsChanged(const GenerationSettings& settings);

    // Connected by name as the layout is set up; every other handler above is connected once by
    // the constructor, and is no slot, so that the by-name connection does not connect it again.
public Q_SLOTS:
    void on_action_config_server_triggered();
    void on_edit_server_textChanged(const QString& text);
    void on_comb_models_currentTextChanged(const QString& text);
    void on_comb_clipboard_action_currentIndexChanged(int index);
    void on_btn_model_info_clicked();

protected:
    void closeEvent(QCloseEvent* event) override; // closes the comparison window too

private:
    void copyMarkdown();
    void reloadModels(); // after a pull, a delete, a 404 for the model, or on F5
    void submitAndStart(const QString& prompt);
    void submitAndStart(const Question& question);
    void askPicture(const std::function<Result<PictureQuestion>()>& prepare);
    void askAttached(const QString& prompt);
    void openHistory();
    void openCompare();
    void openGenerationSettings();
    void takeGenerationSettings(const GenerationSettings& settings);
    void keepAnswer(const HistoryEntry& entry);
    void restoreAnswer(const HistoryEntry& entry);
    void showAnswer(const QString& text);
    void stopAnswer();
    void returnMemoryOnceShown();
    void installShortcuts();

    std::unique_ptr<Ui::MainWindow> ui;
    Worker* worker = nullptr;
    OllamaApiManager* ollama_api_manager = nullptr;
    QClipboard* clipboard = nullptr;
    ClipboardCopies m_copies; // what the window itself put on `clipboard`
    RawUpdater* m_rawUpdater = nullptr; // child of raw_output
    MarkdownUpdater* m_markdownUpdater = nullptr; // child of text_output
    ServerStatsLabel* m_serverStats = nullptr; // label_server_stats, on the status bar
    StatusLine* m_status = nullptr; // child of the status bar
    AnswerHistory* m_history = nullptr; // the session's answers
    AnswerRecorder* m_recorder = nullptr; // child of worker
    HistoryDialog* m_historyDialog = nullptr; // made when first opened
    CompareWindow* m_compare = nullptr; // made when first opened
    // One answer at a time against the server: the window's and the comparison's take turns.
    std::unique_ptr<AnswerTurn> m_turn;
    GenerationSettings m_settings;
    GenerationSettingsDialog* m_settingsDialog = nullptr; // made when first opened
    GenerationSettingsLabel* m_settingsLabel = nullptr; // label_generation_settings
    VisionModels* m_vision = nullptr;
    PictureAttachment* m_attachment = nullptr; // in the input group, below text_input
    // The views show an answer put back from the history: the picture copy shows its question.
    bool m_restoredShown = false;
    // The model to keep selected when the model list that is on its way comes in.
    std::optional<QString> m_keepModel;
    Reconnector* m_reconnector = nullptr; // checks again while the server does not answer
    // The version check that succeeded last followed failed ones at the same address.
    bool m_reconnected = false;
    QStringList m_listed; // the names of the model list read last
};
