// For tst_experimentstore: a Morvane that saves an experiment of three runs and two of them,
// then begins writing the third, as the library writes a run, says "holding" on standard output
// and waits there, its transaction open, until it is killed.
#include "library/experimentstore.h"
#include "sweep/experiment.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    {
        auto store = ExperimentStore::open(path);
        if (!store)
            return 1;
        SweepPlan plan;
        plan.questions = { u"Q"_s };
        plan.models = { { u"m"_s, std::nullopt, u"http://127.0.0.1:1"_s } };
        plan.runsPerCell = 3;
        Experiment experiment = Experiment::of(plan);
        const Result<qint64> id = (*store)->save(experiment, {}, u"crash"_s);
        if (!id)
            return 1;
        for (int run = 0; run < 2; ++run) {
            SweepRun& ended = experiment.runs[run];
            ended.state = SweepRun::State::Ended;
            ended.answer = u"answer %1"_s.arg(run);
            if (!(*store)->saveRun(*id, run, ended))
                return 1;
        }
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(u"QSQLITE"_s);
    database.setDatabaseName(path);
    if (!database.open())
        return 1;
    QSqlQuery query(database);
    if (!query.exec(u"BEGIN IMMEDIATE"_s))
        return 1;
    // More than the page cache holds, so that some of it reaches the log before the commit.
    query.prepare(u"INSERT INTO run (experiment, position, ended, answer, cold, stats) "
                  u"VALUES (1, 2, 'completed', ?, 0, 0)"_s);
    query.addBindValue(QString(8 << 20, u'x'));
    if (!query.exec() || !query.exec(u"UPDATE experiment SET ended_count = 3"_s))
        return 1;
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    for (;;)
        pause();
}
