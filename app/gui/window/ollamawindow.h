#pragma once

#include "base/failure.h"
#include "records/show.h"
#include "records/tags.h"
#include "records/version.h"
#include "settings/generationsettings.h"
#include "window/clipboardcopies.h"
#include "window/shownconversation.h"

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
class CompareWindow;
class ExperimentLibrary;
class ContextLabel;
class GenerationSettingsDialog;
class GenerationSettingsLabel;
class HistoryDialog;
class MarkdownUpdater;
class ModelCapabilities;
class OllamaApiManager;
class PictureAttachment;
class RawUpdater;
class Reconnector;
class ServerStatsLabel;
class ServerWatch;
class StatusButton;
class StatusLine;
class QClipboard;
class QMenu;
class QToolButton;
class Worker;
struct HistoryEntry;
struct PictureQuestion;
struct Question;
struct RunOutcome;

// The main window: the question, the streamed answer in two views, the server and model boxes,
// and the operations group. The answers shown make a conversation (`m_conversation`): 追问 asks
// the next turn of it, the tools beside the answer ask its last turn again (of another model,
// or edited); every other question starts a new one. Every handler runs on the GUI thread; the
// answers come from `worker` (streamed on its own thread, handed on from this one's event loop, the
// newest at a time) and the query results from `ollama_api_manager` (the API request thread) as
// queued signals.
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
    void changeEvent(QEvent* event) override; // an answer on screen in the active window is seen

private:
    void copyMarkdown();
    void copyConversation(); // the whole conversation shown, as Markdown
    // The answer shown, without the conversation's turns before it, for the picture copy.
    QPixmap answerPixmap();
    void reloadModels(); // after a pull, a delete, a 404 for the model, or on F5
    // Selects the smallest model that answers questions, once what the smaller ones can do is
    // known, and greets it as `m_choice` says.
    void chooseModel();
    void modelAnswered(const QString& model); // its details have come
    void markAttachment(); // whether the model selected can see the picture attached
    void onAlive(const Result<Version>& version);
    // A request found no server (`failure` says so) at the current address: `message` on the
    // status bar with the hint, the title, 立即重试, and the checks until it answers.
    void serverGone(const QString& message);
    void failedRequest(const Failure& failure, const QString& message);
    void serverAnswered(const Version& version);
    // No answer streams and no comparison runs.
    bool isIdle() const;
    void submitAndStart(const QString& prompt);
    void submitAndStart(const Question& question);
    void askPicture(const std::function<Result<PictureQuestion>()>& prepare);
    // The typed question with the attached picture: on its own, or as a turn (`turn`).
    void askAttached(const QString& prompt, bool turn = false);
    // The conversation's turns.
    void followUp(); // 追问: the typed question as the next turn (the last one while it is edited)
    void regenerate(const QString& model); // the last turn again; of its own model when empty
    void editQuestion(); // the last question back in the input box, to be asked in its place
    void newConversation();
    // `question` as the next turn of the conversation, or as its last turn again (`again`, or
    // while the last question is edited): ends a running answer first; refused with the reason on
    // the status bar when the conversation has grown too large.
    void askTurn(Question question, bool again);
    void fillOtherModels(); // the menu of 用其他模型重新生成
    void updateConversationTools();
    // The views show the conversation: its turns before the last, then the last one's answer.
    void showConversation();
    void openHistory();
    void openCompare();
    // The program's experiment library, made when first needed: nothing is written to it unless
    // the user saves.
    ExperimentLibrary& library();
    void openGenerationSettings();
    void takeGenerationSettings(const GenerationSettings& settings);
    void answerEnded(const RunOutcome& outcome);
    void keepAnswer(const HistoryEntry& entry);
    void restoreAnswer(const QList<HistoryEntry>& turns);
    void showAnswer(const QString& text);
    void stopAnswer();
    void returnMemoryOnceShown();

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
    HistoryDialog* m_historyDialog = nullptr; // made when first opened
    CompareWindow* m_compare = nullptr; // made when first opened
    ExperimentLibrary* m_library = nullptr; // made when first needed; outlives m_compare
    // One answer at a time against the server: the window's and the comparison's take turns.
    AnswerTurn* m_turn = nullptr;
    GenerationSettings m_settings;
    GenerationSettingsDialog* m_settingsDialog = nullptr; // made when first opened
    GenerationSettingsLabel* m_settingsLabel = nullptr; // label_generation_settings
    ModelCapabilities* m_capabilities = nullptr;
    PictureAttachment* m_attachment = nullptr; // in the input group, below text_input
    // The views show an answer put back from the history: the picture copy shows its question.
    bool m_restoredShown = false;
    ShownConversation m_conversation;
    // 编辑问题 put the last question back: 追问 asks what the input box holds in its place.
    bool m_editing = false;
    // The Markdown of the turns before the one that the running answer is (set as it begins), and
    // how much of the Markdown view's text is such turns before the answer it shows.
    QString m_runEarlier;
    qsizetype m_earlierShown = 0;
    bool m_showsRun
        = false; // the views show the running answer, not yet a turn of the conversation
    ContextLabel* m_context = nullptr; // on the status bar
    QToolButton* m_regenerate = nullptr; // beside the answer's tabs, with 编辑问题
    QToolButton* m_editQuestion = nullptr;
    QMenu* m_otherModels = nullptr; // 用其他模型重新生成
    // The views show a stopped or failed answer that has not been seen yet: it ended while the
    // window was not the active one, which it has not been since. No greeting replaces it.
    bool m_unseenEnding = false;
    // The model to keep selected when the model list that is on its way comes in.
    std::optional<QString> m_keepModel;
    // The model that a 404 named as missing, while the list read again for it is on its way.
    std::optional<QString> m_missingModel;
    // The model to select after a list, while what the smaller ones can do is asked.
    struct Choice {
        bool greet = false;
        std::optional<QString> missing; // the model it replaces, which the server no longer has
    };
    std::optional<Choice> m_choice;
    Reconnector* m_reconnector = nullptr; // checks again while the server does not answer
    ServerWatch* m_watch = nullptr; // checks now and then while it answers
    StatusButton* m_retry = nullptr; // 立即重试, there while the server does not answer
    // The version check that succeeded last followed failed ones at the same address.
    bool m_reconnected = false;
    QStringList m_listed; // the names of the model list read last
};
