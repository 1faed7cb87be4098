#pragma once

#include "records/tags.h"
#include "sweep/sweepplan.h"

#include <QListWidget>

// The comparison window's checkable list of one server's models: each entry shows the model's
// name with its size, and what the model box says of it as its tooltip; the name as the server
// wrote it is kept in the entry, for the request. A model that only embeds cannot be checked.
class CompareModelList : public QListWidget {
    Q_OBJECT
public:
    explicit CompareModelList(QWidget* parent = nullptr);

    // The entries become `models`: those checked before stay checked, and with `checkCurrent`
    // (or into an empty list) `current` is checked too.
    void setModels(const QList<Tags::Model>& models, const QString& current, bool checkCurrent);
    void setAllChecked(bool checked);
    // Those of `names` that the list holds are checked, and no other.
    void checkOnly(const QStringList& names);
    // The server whose models these are; empty (the default): the main window's, whichever it is
    // when the experiment starts.
    void setServer(const QString& server) { m_server = server; }
    const QString& server() const { return m_server; }
    // The checked models, in the list's order, on the list's server.
    QList<SweepModel> checkedModels() const;
    int checkedCount() const;

Q_SIGNALS:
    void checkedCountChanged(int count);

private:
    QString m_server;
    int m_checked = 0;
    void recount();
};
