#pragma once

// The main window against the fake server, shared by the window's tests.
//
// A test builds its server first (routes), then opens the window, which reads `server` in its
// constructor and sends the first version request. The window goes before the server, so that
// its destructor stops the generation thread and the API request thread while the server still
// answers; cleanup() does that also when a test has failed half way.
//
// Modal menus and dialogs run nested event loops. A Responder answers them from a timer that
// fires inside those loops, so a test only clicks and then checks what was copied or shown.

#include "display/markdownupdater.h"
#include "fakeollama.h"
#include "generation/worker.h"
#include "query/ollamaapimanager.h"
#include "settings/settings.h"
#include "window/ollamawindow.h"
#include "window/runsettings.h"
#include "window/windowplacement.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>

namespace WindowHarness {

using namespace Qt::StringLiterals;

// What the window shows once a streamed fixture has ended: its "response" texts up to the final
// line, joined.
inline QString answerOf(const QString& fixture)
{
    QString answer;
    for (const QByteArray& line : FakeOllama::fixtureLines(fixture)) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value(u"done"_s).toBool())
            break;
        answer += object.value(u"response"_s).toString();
    }
    return answer;
}

// The JSON body of a request as an object.
inline QJsonObject bodyOf(const FakeOllama::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

inline QByteArray modelList(const QList<QPair<QString, qint64>>& models)
{
    QByteArray body = R"({"models":[)";
    for (qsizetype i = 0; i < models.size(); ++i) {
        if (i > 0)
            body += ',';
        body += R"({"name":")" + models[i].first.toUtf8() + R"(","model":")"
            + models[i].first.toUtf8() + R"(","size":)" + QByteArray::number(models[i].second)
            + '}';
    }
    return body + "]}";
}

// A generate reply that sends its first line and then keeps the connection open and silent: an
// answer that goes on streaming until the client drops it.
inline FakeOllama::Reply hangingAnswer(const QByteArray& firstWord = "Streaming")
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    reply.chunk(R"({"model":"m","created_at":"2025-10-26T17:15:24.0963Z","response":")" + firstWord
        + R"(","done":false})" + "\n");
    reply.hang();
    return reply;
}

// A generate reply that sends its first line, then holds the rest (the final line) back until
// the test opens `gate`: an answer that ends exactly when the test says so.
inline FakeOllama::Reply heldAnswer(const std::shared_ptr<FakeOllama::Reply::Gate>& gate)
{
    FakeOllama::Reply reply = FakeOllama::Reply::ndjsonHead(200);
    reply.chunk(R"({"model":"m","response":"Held","done":false})"
                "\n");
    reply.waitFor(gate);
    reply.chunk(R"({"model":"m","response":"","done":true,"eval_count":1})"
                "\n");
    return reply.endChunks();
}

// Returns once the single-shot timers queued so far with a shorter interval (the window's 1 ms
// start of the worker) have fired: a later timer of a longer interval fires after them.
inline bool queuedStartsHaveFired()
{
    bool fired = false;
    QTimer::singleShot(20, qApp, [&] { fired = true; });
    return QTest::qWaitFor([&] { return fired; }, 5000);
}

// Answers the popup menus and modal dialogs that open while it lives.
class Responder : public QObject {
public:
    // Closing a menu without a choice.
    static inline const QString escape = u"<Escape>"_s;
    static inline const QString hide = u"<hide>"_s;

    Responder()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &Responder::tick);
        m_timer.start();
    }

    // One answer per menu, in the order the menus open: the text of the entry to choose, or
    // `escape` / `hide`. A menu beyond the answers, or one without the entry, is closed with
    // Escape, so that a failing test does not hang in its loop.
    QStringList menuAnswers;
    // Runs once, after the first menu has opened and before it is answered.
    std::function<void()> whileFirstMenuOpen;
    QList<QStringList> menus; // the entries of each menu seen
    QStringList dialogs; // the window title of each modal dialog seen
    // Dialogs stay open until this many have opened; then all are rejected.
    int closeDialogsAt = 1;

private:
    void tick()
    {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            menu && !m_menus.contains(menu)) {
            m_menus.append(menu);
            answer(menu);
        }
        // Every open modal dialog, not only the active one: two results can open two dialogs
        // before this timer fires.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog && dialog->isVisible() && dialog->isModal() && !m_dialogs.contains(dialog)) {
                m_dialogs.append(dialog);
                dialogs.append(dialog->windowTitle());
            }
        }
        if (m_dialogs.size() >= closeDialogsAt) {
            for (qsizetype i = m_dialogs.size() - 1; i >= 0; --i) {
                if (m_dialogs[i] && m_dialogs[i]->isVisible())
                    m_dialogs[i]->reject();
            }
        }
    }

    void answer(QMenu* menu)
    {
        QStringList entries;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                entries.append(action->text());
        }
        menus.append(entries);
        if (menus.size() == 1 && whileFirstMenuOpen)
            whileFirstMenuOpen();
        const QString choice
            = menus.size() <= menuAnswers.size() ? menuAnswers[menus.size() - 1] : escape;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == choice)
                chosen = action;
        }
        // From the menu's own loop, not from inside this timer's tick: an entry that opens a
        // further menu runs that menu's loop inside the key press, and this timer must be able
        // to fire in there.
        QTimer::singleShot(0, menu, [menu, chosen, choice] {
            if (choice == hide) {
                menu->hide();
            } else if (chosen) {
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        });
    }

    QTimer m_timer;
    QList<QPointer<QMenu>> m_menus;
    QList<QPointer<QDialog>> m_dialogs;
};

// Answers the file dialogs that open while it lives, each from the dialog's own loop: the next
// name to save as is chosen and accepted. Keeps the history of folders that each dialog offered
// when it opened.
class FileDialogAnswerer : public QObject {
public:
    explicit FileDialogAnswerer(QStringList paths)
        : m_paths(std::move(paths))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &FileDialogAnswerer::tick);
        m_timer.start();
    }

    QList<QStringList> histories; // of each dialog answered, in order
    QList<QFileDialog::AcceptMode> modes;

private:
    void tick()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* files = qobject_cast<QFileDialog*>(widget);
            if (!files || !files->isVisible())
                continue;
            qsizetype answer = m_answered.indexOf(files);
            if (answer < 0) {
                answer = m_answered.size();
                m_answered.append(files);
                histories.append(files->history());
                modes.append(files->acceptMode());
            }
            if (answer >= m_paths.size()) {
                files->reject();
                continue;
            }
            // Again for as long as the dialog stays open: the dialog reads its folder on a thread
            // of its own, and a selection made before that folder came in may be replaced.
            files->selectFile(m_paths[answer]);
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        }
    }

    QStringList m_paths;
    QTimer m_timer;
    QList<QPointer<QFileDialog>> m_answered;
};

// The fake server and the window of one test.
class Fixture {
public:
    std::unique_ptr<FakeOllama> fake;
    std::unique_ptr<OllamaWindow> window;

    // A healthy server with no models (so no greeting is asked unless a test lists some), the
    // settings at known values, an empty clipboard.
    void setUp()
    {
        fake = std::make_unique<FakeOllama>();
        fake->serveDefaults();
        fake->route(
            "GET", "/api/tags", FakeOllama::Reply::json(FakeOllama::fixture(u"tags-empty.json"_s)));
        qwen_model.set(u"test-model"_s);
        QGuiApplication::clipboard()->clear();
    }

    // The window first: its destructor stops both threads while the server still runs.
    void tearDown()
    {
        window.reset();
        fake.reset();
    }

    // Constructs the window for the fake server and shows it, as the program's entry does (Qt's
    // dialogs remembering for the run only); no event is processed here, so the first results are
    // still to come.
    void open()
    {
        keepQtSettingsForTheRun();
        server.set(fake->url());
        window = std::make_unique<OllamaWindow>();
        // What the answer view shows must not depend on how busy the machine is.
        window->findChild<MarkdownUpdater*>()->setBudget(std::chrono::hours(1));
        window->setWindowTitle(u"Morvane"_s);
        showCentred(*window);
    }

    template <class T> T* widget(const QString& name) const
    {
        T* found = window->findChild<T*>(name);
        if (!found)
            qFatal("the main window has no %s", qPrintable(name));
        return found;
    }
    QPushButton* button(const QString& name) const { return widget<QPushButton>(name); }
    QTextEdit* textInput() const { return widget<QTextEdit>(u"text_input"_s); }
    QTextEdit* textOutput() const { return widget<QTextEdit>(u"text_output"_s); }
    QPlainTextEdit* rawOutput() const { return widget<QPlainTextEdit>(u"raw_output"_s); }
    QLineEdit* editServer() const { return widget<QLineEdit>(u"edit_server"_s); }
    QComboBox* models() const { return widget<QComboBox>(u"comb_models"_s); }
    QComboBox* clipboardAction() const { return widget<QComboBox>(u"comb_clipboard_action"_s); }
    QStatusBar* statusBar() const { return window->statusBar(); }
    QString status() const { return window->statusBar()->currentMessage(); }
    Worker* worker() const { return window->findChild<Worker*>(); }
    OllamaApiManager* manager() const { return window->findChild<OllamaApiManager*>(); }

    QList<FakeOllama::Request> generated() const { return fake->requests("/api/generate"); }

    // Returns once every query that the window sent before has been performed: the API request
    // thread performs them in order, so when the server sees one more version request, it has
    // seen the earlier ones. (That version check then runs its chain like any other.)
    bool queriesPerformed() const
    {
        const qsizetype seen = fake->requests("/api/version").size();
        Q_EMIT manager()->version();
        return QTest::qWaitFor([&] { return fake->requests("/api/version").size() > seen; }, 5000);
    }
};

} // namespace WindowHarness
