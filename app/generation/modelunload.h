#pragma once

#include "query/ollamaapi.h"

#include <QString>
#include <QThread>

// Unloads one model (keep_alive 0) on a thread of its own, so that the blocking query never holds
// up the thread that asks for it; finished tells that it has answered, whether or not the unload
// worked. Its owner stops it by destroying it: the destructor ends the query at once and waits
// for the thread.
class ModelUnload : public QThread {
    Q_OBJECT
public:
    explicit ModelUnload(QString model, QObject* parent = nullptr);
    ~ModelUnload() override;

protected:
    void run() override;

private:
    const QString m_model;
    OllamaApi m_api; // one per unload: its abort is for good
};
