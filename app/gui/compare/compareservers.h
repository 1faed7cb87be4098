#pragma once

#include "base/failure.h"
#include "records/tags.h"
#include "sweep/sweepplan.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class CompareModelList;
class QLabel;
class QVBoxLayout;
class ServerQuery;

// The comparison's models by server: the main window's first (`list_compare_models`), then each
// server added (addServer), its models read from it into a list of its own under its address.
// A model is its server and its name: the same name on two servers is two models.
class CompareServers : public QWidget {
    Q_OBJECT
public:
    explicit CompareServers(QWidget* parent = nullptr);
    ~CompareServers() override; // ends a model list still being read, and waits for its thread

    // The main window's server's models: the list as the window has always had it.
    CompareModelList* mainList() const { return m_main; }

    // Adds the server at `address`, as the address box takes one ("gpu-box", "host:8080", a
    // URL), and reads its models; or why not, in the window's words: an address that names no
    // server, or one already listed.
    Result<void> addServer(const QString& address);
    // The addresses added, in their order.
    QStringList servers() const;

    void setAllChecked(bool checked);
    // `models` (an experiment's, run again) checked and no other: the main window's server's in
    // its list, each other server's in its own, added where it is not listed, and checked once
    // its models have been read.
    void checkOnly(const QList<SweepModel>& models);
    // The checked models, the main window's first, each list in its order.
    QList<SweepModel> checkedModels() const;
    int checkedCount() const;

Q_SIGNALS:
    void checkedCountChanged(int count);

private:
    // One added server: its heading and its list.
    struct Added {
        int id; // names its widgets, and the notice of its list read
        QString address;
        QWidget* section;
        QLabel* state;
        CompareModelList* list;
        std::unique_ptr<ServerQuery> reading;
        std::shared_ptr<Result<Tags>> read;
        std::optional<QStringList> wanted; // to check once read
    };

    Added* find(int id) const;
    void listed(int id);
    void remove(int id);
    void recount();

    CompareModelList* m_main;
    QLabel* m_mainHeading; // shown once another server is listed
    QVBoxLayout* m_sections;
    std::vector<std::unique_ptr<Added>> m_added;
    int m_named = 0; // the added servers so far, which name their widgets
    int m_checked = 0;
};
