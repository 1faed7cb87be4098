#include "window/ollamawindow.h"

#include "base/freedmemory.h"
#include "display/markdownupdater.h"
#include "display/rawupdater.h"
#include "display/thinkingrewrite.h"
#include "generation/answerturn.h"
#include "generation/chatbot.h"
#include "generation/modelsweep.h"
#include "generation/question.h"
#include "generation/worker.h"
#include "history/answerhistory.h"
#include "json/servertext.h"
#include "json/terminaltext.h"
#include "query/ollamaapimanager.h"
#include "settings/ollamahost.h"
#include "settings/samplequestions.h"
#include "settings/settings.h"
#include "ui_mainwindow.h"
#include "window/answerrecorder.h"
#include "window/comparewindow.h"
#include "window/framepacer.h"
#include "window/generationsettingsdialog.h"
#include "window/generationsettingslabel.h"
#include "window/historydialog.h"
#include "window/infodialog.h"
#include "window/modelbox.h"
#include "window/modelmenu.h"
#include "window/pictureattachment.h"
#include "window/picturecomposer.h"
#include "window/picturequestion.h"
#include "window/reconnector.h"
#include "window/serverstatslabel.h"
#include "window/splittersizes.h"
#include "window/statusline.h"
#include "window/visionmodels.h"
#include "window/windowplacement.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontDatabase>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QTextDocument>
#include <QTimer>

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

    m_turn = std::make_unique<AnswerTurn>();
    chatbot.setTurn(m_turn.get()); // before its first answer
    worker = new Worker(this);
    connect(worker, &Worker::Output, this, &OllamaWindow::update_output);
    // A streaming answer is taken and shown once a frame at most, the final one at once.
    worker->setPaced(true);
    auto* pacer = new FramePacer(this);
    connect(worker, &Worker::answerWaiting, pacer, &FramePacer::request);
    connect(pacer, &FramePacer::due, worker, &Worker::deliver);
    m_status = new StatusLine(ui->statusbar, [this] {
        return StatusLine::Timing { worker->elapsed.load(), worker->token_in_sec.load() };
    });
    connect(worker, &Worker::interrupted, m_status, [this](const Failure& failure) {
        m_status->answerFailed(u"回答中断: "_s + failure.message());
    });
    // Ollama's 404 with its own error names a model that the list showed and the server no
    // longer has: the list is read again, keeping the model in use where it is still there. A
    // bare 404 is a path that the server does not know, which a new list does not mend.
    connect(worker, &Worker::requestFailed, m_status, [this](const Failure& failure) {
        if (failure.kind() != Failure::Kind::HttpStatus || failure.httpStatus() != 404
            || failure.serverText().isEmpty()) {
            m_status->answerFailed(failure.message());
            return;
        }
        m_status->modelMissing(qwen_model.get());
        reloadModels();
    });
    connect(worker, &QThread::started, m_status, &StatusLine::answerStarted);
    connect(worker, &Worker::waitingForTurn, m_status, &StatusLine::waitingForTurn);
    connect(worker, &QThread::started, this, [this] { m_restoredShown = false; });
    // The server's figures of the last complete answer; a new one begins without them.
    m_serverStats = new ServerStatsLabel(ui->statusbar);
    // The settings the next question goes with, left of the figures of the last answer.
    m_settingsLabel = new GenerationSettingsLabel(ui->statusbar);
    ui->statusbar->addPermanentWidget(m_settingsLabel);
    ui->statusbar->addPermanentWidget(m_serverStats);
    connect(worker, &Worker::completed, m_serverStats, &ServerStatsLabel::showStats);
    connect(worker, &QThread::started, m_serverStats, &ServerStatsLabel::clearStats);
    // Escape's twin, for whoever does not know the key: there while an answer streams.
    auto* stop = new QPushButton(u"停止"_s, ui->statusbar);
    stop->setObjectName(u"btn_stop"_s);
    ui->statusbar->addPermanentWidget(stop);
    stop->hide();
    connect(stop, &QPushButton::clicked, this, &OllamaWindow::stopAnswer);
    connect(worker, &QThread::started, stop, &QWidget::show);
    connect(worker, &QThread::finished, stop, &QWidget::hide);
    connect(worker, &QThread::finished, this, &OllamaWindow::returnMemoryOnceShown);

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
    installShortcuts();

    m_history = new AnswerHistory(this);
    m_recorder = new AnswerRecorder(worker);
    connect(m_recorder, &AnswerRecorder::ended, this, &OllamaWindow::keepAnswer);
    connect(ui->action_answer_history, &QAction::triggered, this, &OllamaWindow::openHistory);
    connect(ui->action_compare_models, &QAction::triggered, this, &OllamaWindow::openCompare);
    connect(ui->action_generation_settings, &QAction::triggered, this,
        &OllamaWindow::openGenerationSettings);
    m_vision = new VisionModels(ollama_api_manager, this);
    // Below the question box, whose cell the layout keeps; hidden while nothing is attached.
    m_attachment = new PictureAttachment(ui->groupBox_3);
    ui->gridLayout_2->addWidget(m_attachment, 1, 1);
    m_attachment->takeFrom(ui->text_input);
    m_attachment->takeDropsOn(this);
    connect(m_attachment, &PictureAttachment::refused, m_status, &StatusLine::notice);
    // The raw answer and code read best in the system's fixed-width font.
    ui->raw_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Typing at once goes into the question, not into the address.
    ui->text_input->setFocus();
}

OllamaWindow::~OllamaWindow()
{
    // Both threads end before the children that they use go away; a comparison's thread first,
    // whose runs the history would otherwise still be told of.
    delete m_compare;
    worker->cancel();
    chatbot.setTurn(nullptr); // the turn goes with the window
    ollama_api_manager->stop();
}

void OllamaWindow::closeEvent(QCloseEvent* event)
{
    // The comparison belongs to this window: it stops, and its window closes, with this one.
    if (m_compare)
        m_compare->close();
    QMainWindow::closeEvent(event);
}

void OllamaWindow::installShortcuts()
{
    // Ctrl+Return in the input box sends, as the button "发送" does; Escape ends a running answer.
    for (const QKeySequence& keys :
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) })
        new QShortcut(keys, ui->text_input, ui->btn_send, &QPushButton::click, Qt::WidgetShortcut);
    new QShortcut(
        QKeySequence(Qt::Key_Escape), this, this, &OllamaWindow::stopAnswer, Qt::WindowShortcut);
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
    if (const Question& asked = m_recorder->question();
        !m_restoredShown && !asked.images.isEmpty()) {
        pictureQuestion.setDefaultFont(question->defaultFont());
        pictureQuestion.setTextWidth(question->textWidth());
        pictureQuestion.setPlainText(asked.shown);
        question = &pictureQuestion;
    }
    // What the window shows as the menu opens; only the server's caption is taken when chosen.
    const PictureComposer::Parts parts {
        PictureComposer::documentPixmap(question),
        PictureComposer::documentPixmap(ui->text_output->document()),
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

void OllamaWindow::on_text_output_customContextMenuRequested(const QPoint& pos)
{
    QMenu menu(this);
    menu.addAction(u"复制"_s, this, &OllamaWindow::copyMarkdown);
    menu.addAction(u"复制为图片"_s, this, &OllamaWindow::on_btn_copy_pixmap_clicked);
    // A scroll area reports the point in its viewport's coordinates.
    menu.exec(ui->text_output->viewport()->mapToGlobal(pos));
}

// ---- Server and model selection

void OllamaWindow::on_ollama_api_versionSignal(const Result<Version>& version)
{
    if (!version.has_value()) {
        // The models listed stay, for when it comes back.
        setWindowTitle(u"Morvane - 未连接"_s);
        m_status->serverUnreachable(u"Ollama API: 请求模型版本出错"_s);
        m_reconnector->failed();
        return;
    }
    m_reconnected = m_reconnector->succeeded();
    setWindowTitle(u"Morvane - 服务器版本 v"_s + ServerText::line(version->version));
    Q_EMIT ollama_api_manager->tags();
}

void OllamaWindow::on_ollama_api_tagsSignal(const Result<Tags>& result)
{
    std::optional<QString> keep = std::exchange(m_keepModel, std::nullopt);
    const bool reconnected = std::exchange(m_reconnected, false);
    if (!result.has_value()) {
        ui->comb_models->clear();
        m_status->queryFailed(u"Ollama API: 请求模型列表出错"_s);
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
    ModelBox::fill(ui->comb_models, tags);
    if (tags.models.isEmpty())
        return;
    // A list read again (after a pull, a delete, a 404 for the model, on F5, or from a server
    // that came back with the same list) keeps the model in use, and greets no one.
    if (keep && ModelBox::select(ui->comb_models, *keep))
        return;
    // A model of unknown size is taken last.
    const auto size = [](const Tags::Model& model) {
        return model.size.value_or(std::numeric_limits<qint64>::max());
    };
    const auto smallest = std::min_element(tags.models.cbegin(), tags.models.cend(),
        [&](const Tags::Model& a, const Tags::Model& b) { return size(a) < size(b); });
    ui->comb_models->setCurrentIndex(int(smallest - tags.models.cbegin()));
    if (!keep)
        welcome();
}

void OllamaWindow::on_ollama_api_showSignal(const Result<Show>& show)
{
    if (!show.has_value()) {
        m_status->queryFailed(u"Ollama API: 请求模型信息出错"_s);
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
    QTimer::singleShot(1, worker, [this] { worker->start(); });
}

void OllamaWindow::do_question()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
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
void OllamaWindow::askAttached(const QString& prompt)
{
    m_vision->whenKnown(
        qwen_model.get(), [this, prompt, typed = ui->text_input->toPlainText()](bool canSee) {
            const std::optional<PictureQuestion> picture = m_attachment->picture();
            if (!picture)
                return;
            if (!canSee) {
                m_status->notice(u"当前模型不支持图片"_s);
                return;
            }
            worker->cancel();
            m_attachment->clear();
            const QString shown
                = typed.isEmpty() ? picture->label() : picture->label() + u"\n"_s + typed;
            submitAndStart(Question { prompt, { picture->base64 }, shown, {} });
        });
}

void OllamaWindow::welcome() { submitAndStart(greetingPrompt); }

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
    m_vision->whenKnown(qwen_model.get(), [this, prepare](bool canSee) {
        if (!canSee || ui->comb_clipboard_action->currentIndex() == 0)
            return;
        const Result<PictureQuestion> picture = prepare();
        if (!picture) {
            m_status->notice(picture.error().message());
            return;
        }
        submitAndStart(Question { u"\n\n 「"_s + ui->comb_clipboard_action->currentText() + u"」"_s,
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
    m_markdownUpdater->show(rewriteThinking(text));

    m_status->answerShown();
}

// Showing an answer frees most of what it allocates (each rendered region is a document of its
// own, each update of the answer a copy of it), and glibc keeps that for the process: after one
// answer of 4 MiB, 4.5 MiB of the window's 40 MiB over its idle size (bench_memory; 220 MB when
// the Markdown view still rendered an answer at once). Once the answer has ended and both views
// hold it, what is free goes back to the system, once: that takes under 2 ms, and while an
// answer streams the next update would only take it again.
void OllamaWindow::returnMemoryOnceShown()
{
    if (worker->isRunning())
        return;
    if (!m_rawUpdater->complete() || !m_markdownUpdater->complete()) {
        QTimer::singleShot(50ms, this, &OllamaWindow::returnMemoryOnceShown);
        return;
    }
    returnFreedMemory();
}

void OllamaWindow::stopAnswer()
{
    if (!worker->isRunning())
        return;
    worker->cancel();
    m_status->stopped();
}

// The answer's Markdown as the view was given it. What Qt writes of the document would be its own
// Markdown: table columns padded again, a nested list indented by two spaces where the model used
// three, which moves its items out of the item they belong to.
void OllamaWindow::copyMarkdown() { m_copies.putText(clipboard, m_markdownUpdater->text()); }

// ---- The session's answers

void OllamaWindow::openHistory()
{
    if (!m_historyDialog) {
        m_historyDialog = new HistoryDialog(m_history, this);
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
        m_compare = new CompareWindow(&m_copies, this);
        m_compare->sweep()->setTurn(m_turn.get());
        // Asked as the window asks its own questions.
        m_compare->setSettings(m_settings);
        connect(
            this, &OllamaWindow::generationSettingsChanged, m_compare, &CompareWindow::setSettings);
        // Every run goes into the history, as the main window's answers do.
        connect(m_compare, &CompareWindow::runRecorded, this, &OllamaWindow::keepAnswer);
        showCentred(*m_compare);
    }
    // The question as typed: a quick action's instruction belongs to its button.
    m_compare->prepare(ui->text_input->toPlainText(), ModelBox::models(ui->comb_models),
        ModelBox::current(ui->comb_models));
    m_compare->show();
    m_compare->raise();
    m_compare->activateWindow();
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

void OllamaWindow::keepAnswer(const HistoryEntry& entry) { m_history->add(entry); }

void OllamaWindow::restoreAnswer(const HistoryEntry& entry)
{
    // A running answer would go on writing over the views.
    if (worker->isRunning())
        worker->cancel();
    ui->text_input->setPlainText(entry.input);
    const QString answer = entry.answer();
    m_rawUpdater->show(answer);
    m_markdownUpdater->show(rewriteThinking(answer));
    m_restoredShown = true;
    // The figures beside the message belong to the answer that ran last, not to this one.
    m_serverStats->clearStats();
    // The next question goes to the answer's model. The greeting follows only a model list, so
    // selecting one greets no one.
    if (!ModelBox::select(ui->comb_models, entry.model)) {
        m_status->notice(u"模型 %1 已不在服务器上"_s.arg(ServerText::line(entry.model)));
        return;
    }
    // The settings it was asked with follow its figures; 使用这些参数 makes them current.
    const auto withSettings = [settings = entry.settingsLine()](const QString& text) {
        if (settings.isEmpty())
            return text;
        return text.isEmpty() ? settings : text + u" · "_s + settings;
    };
    if (entry.ending == HistoryEntry::Ending::Failed)
        m_status->answerFailed(withSettings(entry.failure));
    else
        m_status->restored(entry.outcome(), withSettings(entry.serverFigures()));
}
