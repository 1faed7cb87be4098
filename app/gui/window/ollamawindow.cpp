#include "window/ollamawindow.h"

#include "base/freedmemory.h"
#include "compare/comparewindow.h"
#include "display/codeblockstyle.h"
#include "display/inertdocument.h"
#include "display/markdownupdater.h"
#include "display/rawupdater.h"
#include "generation/answerturn.h"
#include "generation/question.h"
#include "generation/worker.h"
#include "history/answerhistory.h"
#include "library/experimentlibrary.h"
#include "query/ollamaapimanager.h"
#include "settings/generationsettingstext.h"
#include "settings/ollamahost.h"
#include "settings/settings.h"
#include "sweep/modelsweep.h"
#include "text/servertext.h"
#include "text/terminaltext.h"
#include "ui_mainwindow.h"
#include "window/answerpreparation.h"
#include "window/askshortcuts.h"
#include "window/contextlabel.h"
#include "window/framepacer.h"
#include "window/generationsettingsdialog.h"
#include "window/generationsettingslabel.h"
#include "window/historydialog.h"
#include "window/infodialog.h"
#include "window/modelbox.h"
#include "window/modelcapabilities.h"
#include "window/modelmenu.h"
#include "window/pictureattachment.h"
#include "window/picturecomposer.h"
#include "window/picturequestion.h"
#include "window/reconnector.h"
#include "window/samplequestions.h"
#include "window/serverstatslabel.h"
#include "window/serverwatch.h"
#include "window/splittersizes.h"
#include "window/statusbutton.h"
#include "window/statusline.h"
#include "window/windowplacement.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <limits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString greetingPrompt
    = u"你是一只可爱的猫娘，请用50字以内的欢迎信息迎接我（例如：你好！‘我是一只可爱的小猫咪，很高兴为您服务。有什么我可以帮忙的吗？‘），语气要可爱、温暖，保持猫娘的身份，不要反转角色。"_s;

// Why an OLLAMA_HOST value cannot be used, for the status bar.
QString hostFault(const QString& value, const Failure& fault)
{
    QString why;
    switch (fault.kind()) {
    case Failure::Kind::BadScheme:
        why = u"只支持 http:// 和 https://"_s;
        break;
    case Failure::Kind::BadPort:
        why = u"端口须为 1 到 65535 的整数"_s;
        break;
    case Failure::Kind::UserInfo:
        why = u"含有用户名或密码"_s;
        break;
    default:
        why = u"没有可用的主机名"_s;
        break;
    }
    return u"OLLAMA_HOST 的地址无法使用（%1）: %2，请在地址栏中填写服务器地址"_s.arg(
        why, QString::fromUtf8(TerminalText::escaped(OllamaHost::masked(value).toUtf8())));
}

// A model of unknown size is taken last.
qint64 sizeOf(const Tags::Model& model)
{
    return model.size.value_or(std::numeric_limits<qint64>::max());
}

} // namespace

OllamaWindow::OllamaWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
{
    ui->setupUi(this);
    // The server where Ollama's own tools find it. An unusable value stays in the address box
    // for the user to correct (a password in it masked), and nothing is asked of it, nor of the
    // default instead.
    const std::optional<QString> hostValue = OllamaHost::fromEnvironment();
    const std::optional<Result<QString>> host
        = hostValue ? std::optional(OllamaHost::parse(*hostValue)) : std::nullopt;
    if (host)
        server.set(host->value_or(OllamaHost::masked(*hostValue)));
    // Normally the layout's own text. The address handler must not run before the manager exists,
    // and the first version request follows below anyway.
    {
        const QSignalBlocker quiet(ui->edit_server);
        ui->edit_server->setText(server.get());
    }
    new SplitterSizes(ui->splitter, { 700, 400 });
    new SplitterSizes(ui->splitter_2, { 500, 100 });

    m_turn = new AnswerTurn(this);
    worker = new Worker(this);
    worker->setTurn(m_turn);
    connect(worker, &Worker::Output, this, &OllamaWindow::update_output);
    paceAnswers(worker, this);
    m_status = new StatusLine(ui->statusbar, [this] {
        return StatusLine::Timing { worker->elapsed.load(), worker->token_in_sec.load() };
    });
    connect(worker, &Worker::began, m_status, &StatusLine::answerStarted);
    connect(worker, &Worker::waitingForTurn, m_status, &StatusLine::waitingForTurn);
    connect(worker, &Worker::began, this, [this] { m_restoredShown = false; });
    // The server's figures of the last complete answer; a new one begins without them.
    m_serverStats = new ServerStatsLabel(ui->statusbar);
    // The settings the next question goes with, left of the figures of the last answer.
    m_settingsLabel = new GenerationSettingsLabel(ui->statusbar);
    ui->statusbar->addPermanentWidget(m_settingsLabel);
    ui->statusbar->addPermanentWidget(m_serverStats);
    connect(worker, &Worker::began, m_serverStats, &ServerStatsLabel::clearStats);
    // The turns that the answer beginning follows, as the Markdown view shows them before it.
    connect(worker, &Worker::began, this, [this] {
        const Question asked = worker->asked();
        m_runEarlier = asked.endpoint == Endpoint::Chat
            ? m_conversation.earlierMarkdown(asked.history.size())
            : QString();
    });

    for (QPushButton* button : { ui->btn_send, ui->btn_random, ui->btn_simple,
             ui->btn_deep_analysis, ui->btn_translator, ui->btn_what_this })
        connect(button, &QPushButton::clicked, this, &OllamaWindow::do_question);
    connect(ui->btn_copy, &QPushButton::clicked, this, &OllamaWindow::copyMarkdown);
    connect(ui->btn_copy_pixmap, &QPushButton::clicked, this,
        &OllamaWindow::on_btn_copy_pixmap_clicked);
    for (QPushButton* button : { ui->btn_c, ui->btn_cpp, ui->btn_python, ui->btn_golang })
        connect(button, &QPushButton::clicked, this, &OllamaWindow::do_question);

    ollama_api_manager = new OllamaApiManager(this);
    connect(ollama_api_manager, &OllamaApiManager::versionSignal, this,
        &OllamaWindow::on_ollama_api_versionSignal);
    connect(ollama_api_manager, &OllamaApiManager::tagsSignal, this,
        &OllamaWindow::on_ollama_api_tagsSignal);
    connect(ollama_api_manager, &OllamaApiManager::showSignal, this,
        &OllamaWindow::on_ollama_api_showSignal);
    m_reconnector = new Reconnector(this);
    connect(m_reconnector, &Reconnector::due, this, &OllamaWindow::version);
    m_watch = new ServerWatch([this] { return isIdle(); }, this);
    connect(m_watch, &ServerWatch::due, ollama_api_manager, &OllamaApiManager::alive);
    connect(ollama_api_manager, &OllamaApiManager::aliveSignal, this, &OllamaWindow::onAlive);
    // Every other request that finds no server says so too; their own failures are told where
    // they were asked.
    connect(ollama_api_manager, &OllamaApiManager::psSignal, this, [this](const Result<Ps>& ps) {
        if (!ps)
            failedRequest(ps.error(), u"Ollama API: 请求运行中的模型出错"_s);
    });
    connect(ollama_api_manager, &OllamaApiManager::capabilitiesSignal, this,
        [this](const QString&, const Result<Show>& show) {
            if (!show)
                failedRequest(show.error(), u"Ollama API: 请求模型信息出错"_s);
        });
    for (const auto& [signal, message] :
        { std::pair { &OllamaApiManager::unloadSignal, u"Ollama API: 卸载模型出错"_s },
            std::pair { &OllamaApiManager::deleteSignal, u"Ollama API: 删除模型出错"_s } })
        connect(ollama_api_manager, signal, this,
            [this, message](const QString&, const Result<void>& changed) {
                if (!changed)
                    failedRequest(changed.error(), message);
            });
    // Beside the hint, for whoever does not want to wait for the next check.
    m_retry = new StatusButton(u"立即重试"_s, ui->text_input, ui->statusbar);
    m_retry->setObjectName(u"btn_retry_server"_s);
    m_retry->hide();
    connect(m_retry, &QPushButton::clicked, this, &OllamaWindow::version);
    ui->statusbar->insertPermanentWidget(0, m_retry);
    ollama_api_manager->start();
    if (host && !*host)
        m_status->queryFailed(hostFault(*hostValue, host->error()));
    else
        version();

    auto* models = new ModelMenu(this, ollama_api_manager, ui->comb_models,
        { ui->action_pull_model, ui->action_running_models, ui->action_delete_model,
            ui->action_refresh_models });
    connect(models, &ModelMenu::modelsChanged, this, &OllamaWindow::reloadModels);
    connect(models, &ModelMenu::notice, m_status, &StatusLine::notice);

    init_clipboard_options();
    m_rawUpdater = new RawUpdater(ui->raw_output);
    m_markdownUpdater = new MarkdownUpdater(ui->text_output);
    ui->text_input->setAcceptRichText(false);
    ui->text_output->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->text_output, &QWidget::customContextMenuRequested, this,
        &OllamaWindow::on_text_output_customContextMenuRequested);
    auto* keys = new AskShortcuts(ui->text_input, this);
    connect(keys, &AskShortcuts::ask, ui->btn_send, &QPushButton::click);
    connect(keys, &AskShortcuts::stop, this, &OllamaWindow::stopAnswer);

    m_history = new AnswerHistory(this);
    connect(ui->action_answer_history, &QAction::triggered, this, &OllamaWindow::openHistory);
    connect(ui->action_compare_models, &QAction::triggered, this, &OllamaWindow::openCompare);
    connect(ui->action_generation_settings, &QAction::triggered, this,
        &OllamaWindow::openGenerationSettings);
    m_capabilities = new ModelCapabilities(ollama_api_manager, this);
    connect(m_capabilities, &ModelCapabilities::answered, this, &OllamaWindow::modelAnswered);
    // How full the context is after an answer, right of the server's figures.
    m_context = new ContextLabel(ollama_api_manager, m_capabilities, ui->statusbar);
    ui->statusbar->addPermanentWidget(m_context);
    connect(worker, &Worker::began, m_context, &ContextLabel::clearUsed);
    // Escape's twin, for whoever does not know the key: there while an answer is asked.
    auto* stop = new StatusButton(u"停止"_s, ui->text_input, ui->statusbar);
    stop->setObjectName(u"btn_stop"_s);
    ui->statusbar->addPermanentWidget(stop);
    stop->hide();
    connect(stop, &QPushButton::clicked, this, &OllamaWindow::stopAnswer);
    connect(worker, &Worker::began, stop, &QWidget::show);
    connect(worker, &Worker::ended, stop, &QWidget::hide);
    connect(worker, &Worker::ended, this, &OllamaWindow::answerEnded);
    connect(worker, &Worker::ended, this, &OllamaWindow::returnMemoryOnceShown);
    // Below the question box, whose cell the layout keeps; hidden while nothing is attached.
    m_attachment = new PictureAttachment(ui->groupBox_3);
    ui->gridLayout_2->addWidget(m_attachment, 1, 1);
    m_attachment->takeFrom(ui->text_input);
    m_attachment->takeDropsOn(this);
    connect(m_attachment, &PictureAttachment::refused, m_status, &StatusLine::notice);
    connect(m_attachment, &PictureAttachment::attached, this, &OllamaWindow::markAttachment);

    // 追问 under the question box, at its left: straight above 发送, whose row of the operations
    // grid has no cell for it (its free columns are the grid's gaps).
    auto* followUp = new QPushButton(u"追问"_s, ui->groupBox_3);
    followUp->setObjectName(u"btn_followup"_s);
    followUp->setToolTip(u"把输入的内容作为当前对话的下一轮发送（Ctrl+Shift+Enter）"_s);
    ui->gridLayout_2->addWidget(followUp, 2, 1, Qt::AlignLeft);
    connect(followUp, &QPushButton::clicked, this, &OllamaWindow::followUp);
    connect(keys, &AskShortcuts::followUp, followUp, &QPushButton::click);
    // What acts on the answer shown sits beside it, right of its tabs, where a row of its own
    // would take a line of the answer on a small screen.
    m_otherModels = new QMenu(u"用其他模型重新生成"_s, this);
    m_otherModels->setObjectName(u"menu_other_models"_s);
    connect(m_otherModels, &QMenu::aboutToShow, this, &OllamaWindow::fillOtherModels);
    fillOtherModels();
    auto* tools = new QWidget(ui->tabWidget);
    auto* toolRow = new QHBoxLayout(tools);
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->setSpacing(0);
    m_regenerate = new QToolButton(tools);
    m_regenerate->setObjectName(u"btn_regenerate"_s);
    m_regenerate->setText(u"重新生成"_s);
    m_regenerate->setToolTip(u"重新生成最后一轮的回答；箭头：用其他模型重新生成"_s);
    m_regenerate->setMenu(m_otherModels);
    m_regenerate->setPopupMode(QToolButton::MenuButtonPopup);
    m_editQuestion = new QToolButton(tools);
    m_editQuestion->setObjectName(u"btn_edit_question"_s);
    m_editQuestion->setText(u"编辑问题"_s);
    m_editQuestion->setToolTip(u"把最后一轮的问题放回输入框，改好后用“追问”替换它"_s);
    for (QToolButton* tool : { m_regenerate, m_editQuestion }) {
        tool->setAutoRaise(true);
        toolRow->addWidget(tool);
    }
    ui->tabWidget->setCornerWidget(tools, Qt::TopRightCorner);
    connect(m_regenerate, &QToolButton::clicked, this, [this] { regenerate(QString()); });
    connect(m_editQuestion, &QToolButton::clicked, this, &OllamaWindow::editQuestion);
    auto* newConversation = new QAction(u"新对话"_s, this);
    newConversation->setObjectName(u"action_new_conversation"_s);
    newConversation->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    ui->menu_history->addAction(newConversation); // after 回答历史…, which stays the first
    connect(newConversation, &QAction::triggered, this, &OllamaWindow::newConversation);
    updateConversationTools();
    // The raw answer and code read best in the system's fixed-width font.
    ui->raw_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Typing at once goes into the question, not into the address.
    ui->text_input->setFocus();
}

OllamaWindow::~OllamaWindow()
{
    // The threads end before the children that they use go away; the window's answer first, so
    // that the comparison's, ending, hands the turn to no one.
    worker->cancel();
    delete m_compare;
    ollama_api_manager->stop();
}

void OllamaWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_unseenEnding = false;
    QMainWindow::changeEvent(event);
}

void OllamaWindow::closeEvent(QCloseEvent* event)
{
    // The comparison belongs to this window: it stops, and its window closes, with this one.
    if (m_compare)
        m_compare->close();
    QMainWindow::closeEvent(event);
}

// ---- Copy as image and the answer view's context menu

QPixmap OllamaWindow::pixmap_merge_v3(
    const QPixmap& pixmap1, const QPixmap& pixmap2, const QPixmap& pixmap3, bool vertical)
{
    return PictureComposer::join(pixmap1, pixmap2, pixmap3, vertical);
}

QPixmap OllamaWindow::pixmap_merge(
    const QPixmap& pixmap1, const QPixmap& pixmap2, bool vertical, bool right)
{
    return PictureComposer::join(pixmap1, pixmap2, vertical, right);
}

QPixmap OllamaWindow::server_pixmap()
{
    return PictureComposer::caption(
        u"服务器地址: "_s + ui->edit_server->text(), font(), ui->edit_server->rect());
}

void OllamaWindow::on_btn_copy_pixmap_clicked()
{
    // A picture question leaves the input box as it was; the copy shows the question as asked.
    QTextDocument pictureQuestion;
    QTextDocument* question = ui->text_input->document();
    if (const Question asked = worker->asked(); !m_restoredShown && !asked.images.isEmpty()) {
        pictureQuestion.setDefaultFont(question->defaultFont());
        pictureQuestion.setTextWidth(question->textWidth());
        pictureQuestion.setPlainText(asked.shown);
        question = &pictureQuestion;
    }
    // What the window shows as the menu opens; only the server's caption is taken when chosen.
    const PictureComposer::Parts parts {
        PictureComposer::documentPixmap(question),
        answerPixmap(),
        PictureComposer::caption(u"模型:"_s + ui->comb_models->currentText(),
            ui->comb_models->font(), ui->comb_models->rect()),
        PictureComposer::caption(
            ui->statusbar->currentMessage(), ui->statusbar->font(), ui->statusbar->rect()),
    };

    QMenu menu(this);
    menu.addAction(u"左右结构"_s, this,
        [&] { m_copies.putPixmap(clipboard, PictureComposer::sideBySide(parts)); });
    menu.addAction(u"上下结构"_s, this,
        [&] { m_copies.putPixmap(clipboard, PictureComposer::stacked(parts)); });
    menu.addAction(u"上下结构+服务器地址"_s, this, [&] {
        m_copies.putPixmap(clipboard, PictureComposer::stackedWithServer(parts, server_pixmap()));
    });
    menu.exec(QCursor::pos());
}

QPixmap OllamaWindow::answerPixmap()
{
    QTextDocument* view = ui->text_output->document();
    if (m_earlierShown == 0)
        return PictureComposer::documentPixmap(view);
    // The turns before it are left out: the answer rendered alone, as the view renders it.
    InertDocument answer;
    answer.setDefaultFont(view->defaultFont());
    answer.setTextWidth(view->textWidth());
    const QString shown = m_markdownUpdater->text().sliced(m_earlierShown);
    if (m_markdownUpdater->showsPlainText()) {
        answer.setPlainText(shown);
    } else {
        answer.setMarkdown(shown, answerMarkdownFeatures);
        CodeBlockStyle(ui->text_output->palette()).apply(&answer);
    }
    return PictureComposer::documentPixmap(&answer);
}

void OllamaWindow::on_text_output_customContextMenuRequested(const QPoint& pos)
{
    QMenu menu(this);
    menu.addAction(u"复制"_s, this, &OllamaWindow::copyMarkdown);
    menu.addAction(u"复制为图片"_s, this, &OllamaWindow::on_btn_copy_pixmap_clicked);
    menu.addAction(u"复制整个对话"_s, this, &OllamaWindow::copyConversation)
        ->setEnabled(m_showsRun || m_conversation.last());
    menu.addSeparator();
    const bool asked = m_conversation.last();
    menu.addAction(u"重新生成"_s, this, [this] { regenerate(QString()); })->setEnabled(asked);
    menu.addMenu(m_otherModels)->setEnabled(asked);
    // A scroll area reports the point in its viewport's coordinates.
    menu.exec(ui->text_output->viewport()->mapToGlobal(pos));
}

// ---- Server and model selection

void OllamaWindow::on_ollama_api_versionSignal(const Result<Version>& version)
{
    if (!version.has_value()) {
        serverGone(u"Ollama API: 请求模型版本出错"_s);
        return;
    }
    m_reconnected = m_reconnector->succeeded();
    serverAnswered(*version);
    Q_EMIT ollama_api_manager->tags();
}

// The check of a server that answered before: answered, nothing follows.
void OllamaWindow::onAlive(const Result<Version>& version)
{
    // Cancelled: an edit of the address ended it, and the new address's check follows.
    if (!version && version.error().kind() == Failure::Kind::Cancelled)
        return;
    if (!version)
        serverGone(u"Ollama API: 请求模型版本出错"_s);
    else if (!m_reconnector->failing())
        serverAnswered(*version);
}

void OllamaWindow::serverAnswered(const Version& version)
{
    setWindowTitle(u"Morvane - 服务器版本 v"_s + ServerText::line(version.version));
    m_status->serverAnswered();
    m_retry->hide();
    m_watch->answered();
}

void OllamaWindow::serverGone(const QString& message)
{
    // The models listed stay, for when it comes back.
    setWindowTitle(u"Morvane - 未连接"_s);
    m_status->serverUnreachable(message);
    m_retry->show();
    m_watch->stop();
    m_reconnector->failed();
}

void OllamaWindow::failedRequest(const Failure& failure, const QString& message)
{
    if (failure.unreachable())
        serverGone(message);
}

bool OllamaWindow::isIdle() const
{
    return !worker->isBusy() && !(m_compare && m_compare->sweep()->isRunning());
}

void OllamaWindow::on_ollama_api_tagsSignal(const Result<Tags>& result)
{
    std::optional<QString> keep = std::exchange(m_keepModel, std::nullopt);
    const std::optional<QString> missing = std::exchange(m_missingModel, std::nullopt);
    const bool reconnected = std::exchange(m_reconnected, false);
    m_choice.reset();
    if (!result.has_value()) {
        ui->comb_models->clear();
        const QString failed = u"Ollama API: 请求模型列表出错"_s;
        if (result.error().unreachable())
            serverGone(failed);
        else
            m_status->queryFailed(failed);
        return;
    }
    const Tags& tags = *result;
    QStringList listed;
    for (const Tags::Model& model : tags.models)
        listed.append(model.name);
    // A server that came back with the models it had carries on where it left off: the same
    // model, no second greeting.
    const bool sameList = listed == std::exchange(m_listed, listed);
    if (reconnected && !keep && sameList)
        keep = ModelBox::current(ui->comb_models);
    ui->comb_models->clear();
    // The box grows with the longest name. Set with the first names rather than in the
    // constructor: it makes the box build its list view (~0.3 ms of the first frame), and an
    // empty box is as wide under either policy.
    ui->comb_models->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // An open comparison window lists the models too, once the one in use is selected.
    const auto listCompared = qScopeGuard([this] {
        if (m_compare)
            m_compare->setModels(
                ModelBox::models(ui->comb_models), ModelBox::current(ui->comb_models));
    });
    // What the models can do is asked smallest first: the model greeted is the smallest that
    // answers questions.
    QList<Tags::Model> bySize = tags.models;
    std::stable_sort(bySize.begin(), bySize.end(),
        [](const Tags::Model& a, const Tags::Model& b) { return sizeOf(a) < sizeOf(b); });
    m_capabilities->learnList(bySize);
    QList<Tags::Model> models;
    for (const Tags::Model& model : tags.models)
        models.append(m_capabilities->completed(model));
    ModelBox::fill(ui->comb_models, models);
    if (tags.models.isEmpty())
        return;
    // A list read again (after a pull, a delete, a 404 for the model, on F5, or from a server
    // that came back with the same list) keeps the model in use, and greets no one.
    if (keep && ModelBox::select(ui->comb_models, *keep))
        return;
    m_choice = Choice { !keep, keep && keep == missing ? keep : std::nullopt };
    chooseModel();
}

void OllamaWindow::chooseModel()
{
    if (!m_choice)
        return;
    QList<Tags::Model> models = ModelBox::models(ui->comb_models);
    std::stable_sort(models.begin(), models.end(),
        [](const Tags::Model& a, const Tags::Model& b) { return sizeOf(a) < sizeOf(b); });
    for (const Tags::Model& model : models) {
        // Not known yet: known in a moment, the first of the list to be asked.
        if (m_capabilities->isPending(model.name))
            return;
        if (ModelCapabilities::onlyEmbeds(model.capabilities))
            continue;
        const Choice choice = *std::exchange(m_choice, std::nullopt);
        ModelBox::select(ui->comb_models, model.name);
        if (choice.missing)
            m_status->modelMissing(*choice.missing, model.name);
        if (choice.greet)
            welcome();
        return;
    }
    // None answers questions: none is greeted.
    m_choice.reset();
}

void OllamaWindow::modelAnswered(const QString& model)
{
    if (const int index = ui->comb_models->findData(model); index >= 0) {
        ModelBox::describe(ui->comb_models,
            m_capabilities->completed(ModelBox::models(ui->comb_models).at(index)));
        if (m_compare)
            m_compare->setModels(
                ModelBox::models(ui->comb_models), ModelBox::current(ui->comb_models));
        chooseModel();
    }
    markAttachment();
}

void OllamaWindow::markAttachment()
{
    if (!m_attachment->picture())
        return;
    const QString model = qwen_model.get();
    const std::optional<ModelCapabilities::Known> known = m_capabilities->find(model);
    m_attachment->setRefusal(known && !known->vision ? u"当前模型不支持图片"_s : QString());
    if (!known)
        m_capabilities->learn(model);
}

void OllamaWindow::on_ollama_api_showSignal(const Result<Show>& show)
{
    if (!show.has_value()) {
        const QString failed = u"Ollama API: 请求模型信息出错"_s;
        if (show.error().unreachable())
            serverGone(failed);
        else
            m_status->queryFailed(failed);
        return;
    }
    InfoDialog dialog;
    dialog.setModel(ModelBox::current(ui->comb_models));
    dialog.setModelShow(*show);
    dialog.exec();
}

void OllamaWindow::version() { Q_EMIT ollama_api_manager->version(); }

void OllamaWindow::reloadModels()
{
    m_keepModel = ModelBox::current(ui->comb_models);
    // A server that does not answer is checked at once; the list follows once it does.
    if (m_reconnector->failing())
        version();
    else
        Q_EMIT ollama_api_manager->tags();
}

void OllamaWindow::on_action_config_server_triggered()
{
    std::puts("config server");
    std::fflush(stdout);
}

void OllamaWindow::on_edit_server_textChanged(const QString& text)
{
    server.set(text);
    ollama_api_manager->abortQueryUnlessFor(text); // a query to the old address holds up none
    // Another server: checked at once, and greeted as a first one.
    m_reconnector->reset();
    m_watch->stop();
    m_capabilities->forgetList();
    m_choice.reset();
    m_reconnected = false;
    m_listed.clear();
    version();
}

void OllamaWindow::on_comb_models_currentTextChanged(const QString&)
{
    // The text shown may be cut; the entry keeps the name.
    if (const QString model = ModelBox::current(ui->comb_models); !model.isEmpty()) {
        qwen_model.set(model);
        if (m_settingsDialog)
            m_settingsDialog->setModel(model);
        markAttachment();
    }
}

void OllamaWindow::on_btn_model_info_clicked()
{
    Q_EMIT ollama_api_manager->show(ModelBox::current(ui->comb_models));
}

// ---- Asking

void OllamaWindow::submitAndStart(const QString& prompt)
{
    submitAndStart(Question { prompt, {}, ui->text_input->toPlainText(), {} });
}

void OllamaWindow::submitAndStart(const Question& question)
{
    // Every question of the window passes here: the greeting, the clipboard's and the pictures'
    // as well as the typed ones.
    Question asked = question;
    asked.settings = m_settings;
    worker->submit(asked);
    // Started from the event loop, after the handler has returned.
    QTimer::singleShot(1, worker, &Worker::startWhenFree);
}

void OllamaWindow::do_question()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    m_editing = false; // a question of its own: a new conversation
    // An attached picture goes with every question on the typed text, not with a sample question.
    if (m_attachment->picture() && button != ui->btn_random) {
        askAttached(button == ui->btn_send
                ? ui->text_input->toPlainText()
                : ui->text_input->toPlainText() + u"\n\n"_s + button->text());
        return;
    }
    worker->cancel();
    QString prompt;
    if (button == ui->btn_send) {
        prompt = ui->text_input->toPlainText();
    } else if (button == ui->btn_random) {
        prompt = random_say();
        ui->text_input->setPlainText(prompt);
    } else {
        prompt = ui->text_input->toPlainText() + u"\n\n"_s + button->text();
    }
    submitAndStart(prompt);
}

// Asked of a model that can see, then no longer attached; of one that cannot, nothing is sent
// and a running answer goes on. A picture removed while the model's details are asked is not sent.
void OllamaWindow::askAttached(const QString& prompt, bool turn)
{
    m_capabilities->whenKnown(qwen_model.get(),
        [this, prompt, turn, typed = ui->text_input->toPlainText()](
            const std::optional<ModelCapabilities::Known>& known) {
            const std::optional<PictureQuestion> picture = m_attachment->picture();
            if (!picture)
                return;
            if (!known || !known->vision) {
                m_status->notice(u"当前模型不支持图片"_s);
                return;
            }
            worker->cancel();
            m_attachment->clear();
            const QString shown
                = typed.isEmpty() ? picture->label() : picture->label() + u"\n"_s + typed;
            const Question asked { prompt, { picture->base64 }, shown, {} };
            if (turn)
                askTurn(asked, false);
            else
                submitAndStart(asked);
        });
}

void OllamaWindow::followUp()
{
    const QString prompt = ui->text_input->toPlainText();
    if (m_attachment->picture())
        askAttached(prompt, true);
    else
        askTurn(Question { prompt, {}, prompt, {} }, false);
}

void OllamaWindow::askTurn(Question question, bool again)
{
    // A running answer is a turn too: once it has ended, it is the last one.
    worker->cancel();
    again = std::exchange(m_editing, false) || again;
    question.settings = m_settings;
    const Result<Question> turn
        = (again ? m_conversation.beforeLast() : m_conversation.ongoing()).followUp(question);
    if (!turn) {
        m_status->notice(turn.error().message());
        return;
    }
    submitAndStart(*turn);
}

void OllamaWindow::regenerate(const QString& model)
{
    worker->cancel(); // what it showed is the last turn, to be asked again
    const HistoryEntry* last = m_conversation.last();
    if (!last)
        return;
    Question again { last->prompt, last->images, last->input, {} };
    again.model = model.isEmpty() ? last->model : model;
    askTurn(again, true);
}

void OllamaWindow::editQuestion()
{
    worker->cancel();
    const HistoryEntry* last = m_conversation.last();
    if (!last)
        return;
    ui->text_input->setPlainText(last->prompt);
    // Its picture is attached again, to be sent with it or removed.
    if (last->images.isEmpty())
        m_attachment->clear();
    else
        m_attachment->attach(PictureQuestion::sentBefore(last->images.constFirst()));
    m_editing = true;
    m_status->notice(u"改好后按“追问”发送，替换最后一轮"_s);
    ui->text_input->setFocus();
}

void OllamaWindow::newConversation()
{
    stopAnswer(); // the answer running is kept with the conversation it belongs to
    m_conversation.clear();
    m_editing = false;
    m_restoredShown = false;
    m_unseenEnding = false;
    showConversation();
    m_serverStats->clearStats();
    m_context->clearUsed();
    updateConversationTools();
}

void OllamaWindow::fillOtherModels()
{
    m_otherModels->clear();
    const HistoryEntry* last = m_conversation.last();
    // A model that cannot see is no use for a conversation with a picture in it.
    const bool pictures = m_conversation.holdsPictures();
    for (const Tags::Model& model : ModelBox::models(ui->comb_models)) {
        if ((last && model.name == last->model)
            || ModelCapabilities::onlyEmbeds(model.capabilities))
            continue;
        if (const std::optional<ModelCapabilities::Known> known = m_capabilities->find(model.name);
            pictures && known && !known->vision)
            continue;
        connect(m_otherModels->addAction(ServerText::line(model.name, ModelBox::nameChars)),
            &QAction::triggered, this, [this, name = model.name] { regenerate(name); });
    }
    if (m_otherModels->isEmpty())
        m_otherModels->addAction(u"没有其他模型"_s)->setEnabled(false);
}

void OllamaWindow::updateConversationTools()
{
    const bool asked = m_conversation.last();
    m_regenerate->setEnabled(asked);
    m_editQuestion->setEnabled(asked);
}

void OllamaWindow::welcome()
{
    // A greeting is worth less than an answer that went wrong unseen: it is not asked.
    if (m_unseenEnding)
        return;
    Question greeting { greetingPrompt, {}, ui->text_input->toPlainText(), {} };
    greeting.greeting = true;
    submitAndStart(greeting);
}

void OllamaWindow::init_clipboard_options()
{
    ui->comb_clipboard_action->addItem(u"总结内容"_s);
    ui->comb_clipboard_action->addItem(u"翻译"_s);
    clipboard = QApplication::clipboard();
    connect(clipboard, &QClipboard::dataChanged, this, &OllamaWindow::on_clipboard_changed);
}

void OllamaWindow::on_clipboard_changed()
{
    if (ui->comb_clipboard_action->currentIndex() == 0 || m_copies.holdsOwnCopy(clipboard))
        return;
    const QMimeData* data = clipboard->mimeData();
    if (data && !data->hasText()) {
        // A PNG is read from its bytes, scaled as it is decoded: the image that the clipboard
        // decodes from it would be decoded whole first, and a large one not at all.
        const QString png = u"image/png"_s;
        if (data->hasFormat(png)) {
            askPicture([copied = data->data(png)] { return PictureQuestion::preparePng(copied); });
        } else if (data->hasImage()) {
            askPicture([copied = qvariant_cast<QImage>(data->imageData())] {
                return PictureQuestion::prepare(copied);
            });
        }
    }
    if (!data || !data->hasText())
        return;
    ui->text_input->setPlainText(clipboard->text());
    submitAndStart(ui->text_input->toPlainText() + u"\n\n 「"_s
        + ui->comb_clipboard_action->currentText() + u"」"_s);
}

// A copied picture is asked as a copied text with an empty text would be, of a model that can
// see; of one that cannot, it is ignored like any picture.
void OllamaWindow::askPicture(const std::function<Result<PictureQuestion>()>& prepare)
{
    m_capabilities->whenKnown(
        qwen_model.get(), [this, prepare](const std::optional<ModelCapabilities::Known>& known) {
            if (!known || !known->vision || ui->comb_clipboard_action->currentIndex() == 0)
                return;
            const Result<PictureQuestion> picture = prepare();
            if (!picture) {
                m_status->notice(picture.error().message());
                return;
            }
            submitAndStart(
                Question { u"\n\n 「"_s + ui->comb_clipboard_action->currentText() + u"」"_s,
                    { picture->base64 }, picture->label(), {} });
        });
}

void OllamaWindow::on_comb_clipboard_action_currentIndexChanged(int index)
{
    ui->groupBox_3->setVisible(index == 0);
}

// ---- Answer display and text copy

void OllamaWindow::update_output(const QString& text)
{
    // The worker hands on only the newest answer, once a display frame at most and only once the
    // one before has been shown: a long answer that renders slower than the model streams is not
    // queued up line by line, nor rendered more often than a screen can show it.
    showAnswer(text);
}

void OllamaWindow::showAnswer(const QString& text)
{
    // Both views end up as a full replacement would leave them, scrolled to the end; the updaters
    // only render what changed since the last answer, so a long answer costs what its new part
    // costs.
    m_rawUpdater->show(text);
    m_earlierShown = m_runEarlier.size();
    m_showsRun = true;
    m_markdownUpdater->show(
        m_runEarlier + prepareAnswer(text, !worker->asked().settings.format.is_null()));

    m_status->answerShown();
}

void OllamaWindow::showConversation()
{
    const HistoryEntry* last = m_conversation.last();
    const QString earlier = m_conversation.earlierMarkdown(m_conversation.followedCount() - 1);
    m_rawUpdater->show(last ? last->answer() : QString());
    m_earlierShown = earlier.size();
    m_showsRun = false;
    m_markdownUpdater->show(earlier + m_conversation.lastAnswerMarkdown());
}

// Showing an answer frees most of what it allocates (each rendered region is a document of its
// own, each update of the answer a copy of it), and glibc keeps that for the process: after one
// answer of 4 MiB, 4.5 MiB of the window's 40 MiB over its idle size (bench_memory; 220 MB when
// the Markdown view still rendered an answer at once). Once the answer has ended and both views
// hold it, what is free goes back to the system, once: that takes under 2 ms, and while an
// answer streams the next update would only take it again.
void OllamaWindow::returnMemoryOnceShown()
{
    if (worker->isBusy())
        return;
    if (!m_rawUpdater->complete() || !m_markdownUpdater->complete()) {
        QTimer::singleShot(50ms, this, &OllamaWindow::returnMemoryOnceShown);
        return;
    }
    returnFreedMemory();
}

void OllamaWindow::stopAnswer()
{
    if (!worker->isBusy())
        return;
    worker->cancel();
    m_status->stopped();
}

// The answer's Markdown as the view was given it. What Qt writes of the document would be its own
// Markdown: table columns padded again, a nested list indented by two spaces where the model used
// three, which moves its items out of the item they belong to.
void OllamaWindow::copyMarkdown()
{
    m_copies.putText(clipboard, m_markdownUpdater->text().sliced(m_earlierShown));
}

void OllamaWindow::copyConversation()
{
    if (m_showsRun) {
        const Question asked = worker->asked();
        m_copies.putText(clipboard,
            m_conversation.markdown(asked.endpoint == Endpoint::Chat ? asked.history.size() : 0,
                HistoryEntry::questionOf(asked), m_rawUpdater->text()));
    } else if (const HistoryEntry* last = m_conversation.last()) {
        m_copies.putText(clipboard,
            m_conversation.markdown(
                m_conversation.followedCount() - 1, last->question, last->answer()));
    }
}

// ---- The session's answers

void OllamaWindow::openHistory()
{
    if (!m_historyDialog) {
        m_historyDialog = new HistoryDialog(m_history, library(), this);
        connect(
            m_historyDialog, &HistoryDialog::restoreRequested, this, &OllamaWindow::restoreAnswer);
        connect(m_historyDialog, &HistoryDialog::useSettingsRequested, this,
            &OllamaWindow::setGenerationSettings);
        // Its buttons within reach on a small screen or at a large scale.
        showCentred(*m_historyDialog);
    }
    m_historyDialog->show();
    m_historyDialog->raise();
    m_historyDialog->activateWindow();
}

void OllamaWindow::openCompare()
{
    if (!m_compare) {
        m_compare = new CompareWindow(&m_copies, ollama_api_manager, library(), this);
        m_compare->sweep()->setTurn(m_turn);
        // Asked as the window asks its own questions.
        m_compare->setSettings(m_settings);
        connect(
            this, &OllamaWindow::generationSettingsChanged, m_compare, &CompareWindow::setSettings);
        // Every run goes into the history, as the main window's answers do.
        connect(m_compare, &CompareWindow::runRecorded, this, &OllamaWindow::keepAnswer);
        // A run that found no server finds it for this window too.
        connect(m_compare->sweep(), &ModelSweep::runOutcome, this,
            [this](int, const RunOutcome& outcome) {
                if (outcome.failure)
                    failedRequest(
                        *outcome.failure, u"Ollama API: 请求异常: "_s + outcome.failure->message());
            });
        showCentred(*m_compare);
    }
    // The question as typed: a quick action's instruction belongs to its button.
    m_compare->prepare(ui->text_input->toPlainText(), ModelBox::models(ui->comb_models),
        ModelBox::current(ui->comb_models));
    m_compare->show();
    m_compare->raise();
    m_compare->activateWindow();
}

ExperimentLibrary& OllamaWindow::library()
{
    // Deleted with the window's children, after the comparison window (the destructor's): what
    // the comparison has asked to write is written first.
    if (!m_library)
        m_library = new ExperimentLibrary(ExperimentStore::defaultPath(), this);
    return *m_library;
}

void OllamaWindow::openGenerationSettings()
{
    if (!m_settingsDialog) {
        m_settingsDialog = new GenerationSettingsDialog(ollama_api_manager, this);
        m_settingsDialog->setSettings(m_settings);
        m_settingsDialog->setModel(ModelBox::current(ui->comb_models));
        connect(m_settingsDialog, &GenerationSettingsDialog::settingsChanged, this,
            &OllamaWindow::takeGenerationSettings);
        showCentred(*m_settingsDialog);
    }
    m_settingsDialog->show();
    m_settingsDialog->raise();
    m_settingsDialog->activateWindow();
}

void OllamaWindow::setGenerationSettings(const GenerationSettings& settings)
{
    // The dialog reads them into its fields and hands them back through takeGenerationSettings.
    if (m_settingsDialog)
        m_settingsDialog->setSettings(settings);
    else
        takeGenerationSettings(settings);
}

void OllamaWindow::takeGenerationSettings(const GenerationSettings& settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    m_settingsLabel->showSettings(m_settings);
    Q_EMIT generationSettingsChanged(m_settings);
}

void OllamaWindow::answerEnded(const RunOutcome& outcome)
{
    const HistoryEntry entry = HistoryEntry::of(outcome);
    if (outcome.stats)
        m_serverStats->showStats(*outcome.stats);
    if (const std::optional<Failure>& failure = outcome.failure;
        failure && failure->isMissingRoute() && outcome.question.endpoint == Endpoint::Chat) {
        // A server from before conversations: nothing of this one is lost, the views show it
        // as they did.
        m_status->notice(u"服务器不支持对话接口（/api/chat），请升级 Ollama"_s);
        if (m_showsRun)
            showConversation();
        if (const HistoryEntry* last = m_conversation.last())
            m_context->showTurn(*last);
        return;
    }
    if (const std::optional<Failure>& failure = outcome.failure) {
        // Ollama's 404 with its own error names a model that the list showed and the server no
        // longer has: the list is read again, keeping the model in use where it is still there.
        // A bare 404 is a path that the server does not know, which a new list does not mend.
        if (failure->kind() == Failure::Kind::HttpStatus && failure->httpStatus() == 404
            && !failure->serverText().isEmpty()) {
            m_status->modelMissing(outcome.question.model);
            reloadModels();
            m_missingModel = outcome.question.model;
        } else if (failure->unreachable()) {
            serverGone(u"Ollama API: "_s + entry.failure);
        } else {
            m_status->answerFailed(entry.failure);
        }
    }
    // The history keeps what was shown; a run that showed nothing has nothing to put back, and
    // left the views as they were.
    m_showsRun = false;
    if (outcome.shown) {
        m_conversation.take(entry, outcome.question);
        m_editing = false; // the last turn is another now
        m_conversation.setHistoryEntry(
            m_history->add(m_conversation.turns(), m_conversation.historyEntry()));
        m_unseenEnding = outcome.end != RunEnd::Completed && !isActiveWindow();
        updateConversationTools();
    }
    m_context->showTurn(entry);
}

void OllamaWindow::keepAnswer(const HistoryEntry& entry) { m_history->add(entry); }

void OllamaWindow::restoreAnswer(const QList<HistoryEntry>& turns)
{
    // A running answer would go on writing over the views.
    worker->cancel();
    // Put back, a conversation goes on with 追问 (in an entry of its own); a single answer is its
    // first turn.
    m_conversation = ShownConversation(turns);
    m_editing = false;
    updateConversationTools();
    const HistoryEntry& entry = turns.constLast();
    ui->text_input->setPlainText(entry.input);
    showConversation();
    m_restoredShown = true;
    m_unseenEnding = false;
    // The figures beside the message belong to the answer that ran last, not to this one; how
    // full the context is, to the conversation that goes on.
    m_serverStats->clearStats();
    m_context->showTurn(entry);
    // The next question goes to the answer's model. The greeting follows only a model list, so
    // selecting one greets no one.
    if (!ModelBox::select(ui->comb_models, entry.model)) {
        m_status->notice(u"模型 %1 已不在服务器上"_s.arg(ServerText::line(entry.model)));
        return;
    }
    // The settings it was asked with follow its figures; 使用这些参数 makes them current.
    const auto withSettings
        = [settings = GenerationSettingsText::line(entry.settings)](const QString& text) {
              if (settings.isEmpty())
                  return text;
              return text.isEmpty() ? settings : text + u" · "_s + settings;
          };
    if (entry.ending == RunEnd::Failed)
        m_status->answerFailed(withSettings(entry.failure));
    else
        m_status->restored(entry.outcome(), withSettings(entry.serverFigures()));
}
