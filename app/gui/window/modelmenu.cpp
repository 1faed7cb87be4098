/*
 * Wires four menu actions to their handlers and turns a confirmed delete into a request to the
 * manager. A delete runs in two halves: confirmDelete emits the request and returns, and deleted
 * takes the result when deleteSignal brings it. A pull, a successful delete and the refresh action
 * all end in modelsChanged.
 */
#include "window/modelmenu.h"

#include "query/ollamaapimanager.h"
#include "text/servertext.h"
#include "window/modelbox.h"
#include "window/pulldialog.h"
#include "window/runningmodelsdialog.h"

#include <QAction>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

ModelMenu::ModelMenu(QWidget* window, OllamaApiManager* manager, QComboBox* models, Actions actions)
    : QObject(window)
    , m_window(window)
    , m_manager(manager)
    , m_models(models)
{
    connect(actions.pull, &QAction::triggered, this, &ModelMenu::openPull);
    connect(actions.running, &QAction::triggered, this, &ModelMenu::openRunning);
    connect(actions.remove, &QAction::triggered, this, &ModelMenu::confirmDelete);
    connect(actions.refresh, &QAction::triggered, this, &ModelMenu::modelsChanged);
    connect(m_manager, &OllamaApiManager::deleteSignal, this, &ModelMenu::deleted);
}

void ModelMenu::openPull()
{
    // The QPointer turns null if the dialog is destroyed, so it is then built again; connecting
    // only here keeps one pull from emitting modelsChanged twice.
    if (!m_pull) {
        m_pull = new PullDialog(m_window);
        connect(m_pull, &PullDialog::pulled, this, &ModelMenu::modelsChanged);
    }
    m_pull->show();
    m_pull->raise();
    m_pull->activateWindow();
}

void ModelMenu::openRunning()
{
    if (!m_running)
        m_running = new RunningModelsDialog(m_manager, m_window);
    m_running->show();
    m_running->raise();
    m_running->activateWindow();
    m_running->refresh();
}

void ModelMenu::confirmDelete()
{
    // The name is captured by the Yes handler, so changing the selection later cannot change which
    // model is deleted.
    const QString model = ModelBox::current(m_models);
    if (model.isEmpty())
        return;
    auto* box = new QMessageBox(QMessageBox::Question, u"删除模型"_s,
        u"删除模型 %1？此操作无法撤销。"_s.arg(ServerText::line(model)),
        QMessageBox::Yes | QMessageBox::No, m_window);
    box->setObjectName(u"confirm_delete_model"_s);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box->button(QMessageBox::Yes), &QAbstractButton::clicked, this,
        [this, model] { Q_EMIT m_manager->deleteModel(model); });
    // Returns without waiting for the answer, hence the heap box that deletes itself on closing.
    box->open();
}

void ModelMenu::deleted(const QString& model, const Result<void>& deleted)
{
    if (deleted) {
        Q_EMIT notice(u"已删除模型 "_s + ServerText::line(model));
        Q_EMIT modelsChanged();
        return;
    }
    // Both texts go into one arg call, so a "%2" inside the model name is not replaced by the
    // reason.
    auto* box = new QMessageBox(QMessageBox::Warning, u"删除模型"_s,
        u"删除模型 %1 失败: %2"_s.arg(
            ServerText::line(model), ServerText::line(deleted.error().reason())),
        QMessageBox::Ok, m_window);
    box->setObjectName(u"delete_model_failed"_s);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
