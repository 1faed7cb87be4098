#pragma once

#include "base/failure.h"
#include "library/experimentstore.h"

#include <QString>
#include <QThread>

#include <functional>

// One call of the experiment library, run on a thread of its own: the library is opened there
// through a connection of this thread's own (Qt SQL lets a connection be used only by the thread
// that made it), the call runs, and the connection is closed. Its end is QThread::finished, told
// on the owner's thread; what it gave is wherever `work` or `failed` put it.
//
// A call is not aborted: SQLite's wait for a lock ends within the busy timeout, and a write is
// best left to commit. The destructor waits for the call to end.
class LibraryJob : public QThread {
    Q_OBJECT
public:
    using Work = std::function<void(ExperimentStore& store)>;
    using Failed = std::function<void(const Failure& failure)>; // the library could not be opened

    LibraryJob(QString path, ExperimentStore::Options options, Work work, Failed failed,
        QObject* parent = nullptr);
    ~LibraryJob() override;

protected:
    void run() override;

private:
    const QString m_path;
    const ExperimentStore::Options m_options;
    const Work m_work;
    const Failed m_failed;
};
