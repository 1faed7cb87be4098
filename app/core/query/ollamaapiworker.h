#pragma once

#include "query/ollamaapi.h"

#include <QObject>

class OllamaApiManager;

// Performs the window's queries on the API request thread and emits the manager's result
// signals, each with the query's result. The window shows a failure on its status bar; echoing it
// here would print a line for every keystroke in the address box.
class OllamaApiWorker : public QObject {
    Q_OBJECT
public:
    explicit OllamaApiWorker(OllamaApiManager* manager);

    // Any thread: ends the query in flight (and later ones) with a failure.
    void abort() { ollama_api.abort(); }
    // Any thread: ends the query in flight with a failure if it is for another server address.
    void abortUnlessFor(const QString& address) { ollama_api.abortUnlessFor(address); }

public Q_SLOTS:
    void version();
    void alive();
    void tags();
    void show(const QString& model);
    void capabilities(const QString& model);
    void ps();
    void unload(const QString& model);
    void deleteModel(const QString& model);

private:
    OllamaApiManager* manager;
    OllamaApi ollama_api;
};
