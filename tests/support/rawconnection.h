#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// A connection of a test's own to a SQLite file, for what the program never does to its
// experiment library: a lock held, a version set by hand, a table dropped. Removed with it.
class RawConnection {
public:
    explicit RawConnection(const QString& path)
    {
        m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_database.setDatabaseName(path);
        m_database.open();
    }
    ~RawConnection()
    {
        m_database.close();
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool exec(const QString& sql)
    {
        QSqlQuery query(m_database);
        return query.exec(sql);
    }
    // The first column of the first row that `sql` gives.
    QVariant value(const QString& sql)
    {
        QSqlQuery query(m_database);
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }

private:
    const QString m_name = QStringLiteral("raw");
    QSqlDatabase m_database;
};
