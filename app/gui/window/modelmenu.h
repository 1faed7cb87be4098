#pragma once

#include "base/failure.h"

#include <QObject>
#include <QPointer>

class OllamaApiManager;
class PullDialog;
class QAction;
class QComboBox;
class QWidget;
class RunningModelsDialog;

// The menu "模型": opens the pull dialog and the running-models dialog (one of each, kept for the
// window's life), and deletes the current model of the model box after the user confirms it,
// telling on the status bar once it is gone. The window reads the model list again on
// modelsChanged, which "刷新模型列表" also asks for.
class ModelMenu : public QObject {
    Q_OBJECT
public:
    struct Actions {
        QAction* pull;
        QAction* running;
        QAction* remove;
        QAction* refresh;
    };
    ModelMenu(QWidget* window, OllamaApiManager* manager, QComboBox* models, Actions actions);

Q_SIGNALS:
    void modelsChanged(); // a model was pulled or deleted, or the user asked to see the list again
    // A message for the window's status bar.
    void notice(const QString& message);

private:
    void openPull();
    void openRunning();
    void confirmDelete();
    void deleted(const QString& model, const Result<void>& deleted);

    QWidget* m_window;
    OllamaApiManager* m_manager;
    QComboBox* m_models;
    QPointer<PullDialog> m_pull;
    QPointer<RunningModelsDialog> m_running;
};
