/*
 * Keeps the models to compare grouped by server and reports how many are checked in total.
 * addServer builds a section of widgets for an address and starts a thread that reads its models;
 * the thread's end leads back, by the entry's id, to listed, which fills the section's list.
 * checkOnly spreads a saved choice over the lists, and leaves it in the entry's wanted for listed
 * to apply where a reading is still under way. A non-null reading is therefore the mark of a list
 * not yet filled. Changes in the lists pass through recount, which folds their counts into one
 * signal.
 */
#include "compare/compareservers.h"

#include "compare/comparemodellist.h"
#include "query/serverquery.h"
#include "settings/ollamahost.h"
#include "settings/settings.h"
#include "text/servertext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Each list a few entries high: the setup folds away while the answers are read.
constexpr int listHeight = 100;

} // namespace

CompareServers::CompareServers(QWidget* parent)
    : QWidget(parent)
    , m_main(new CompareModelList(this))
    , m_mainHeading(new QLabel(u"主窗口的服务器"_s, this))
    , m_sections(new QVBoxLayout(this))
{
    m_main->setObjectName(u"list_compare_models"_s);
    m_main->setMaximumHeight(listHeight);
    m_mainHeading->setObjectName(u"label_compare_server_0"_s);
    // While the main list stands alone it needs no heading to tell it apart; addServer shows the
    // heading and remove hides it again with the last added server.
    m_mainHeading->hide();
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->addWidget(m_mainHeading);
    m_sections->addWidget(m_main);
    // The lists from the top down, the room left under the last.
    m_sections->addStretch(1);
    connect(m_main, &CompareModelList::checkedCountChanged, this, &CompareServers::recount);
}

CompareServers::~CompareServers() = default;

Result<void> CompareServers::addServer(const QString& typed)
{
    // From here on the parsed form is used, not the typed text, so two spellings that parse to the
    // same address count as one server. The error quotes the typed text in its masked form.
    const Result<QString> parsed = OllamaHost::parse(typed);
    if (!parsed)
        return std::unexpected(parsed.error().reworded(u"服务器地址无法使用（%1）: %2"_s.arg(
            parsed.error().message(), ServerText::line(OllamaHost::masked(typed)))));
    const QString address = *parsed;
    // The main window's server already has its list at the top, so it is refused here just as an
    // address added before is.
    if (address == server.get() || servers().contains(address))
        return std::unexpected(
            Failure(Failure::Kind::Argument, u"已列出服务器 %1"_s.arg(ServerText::line(address))));

    // Counted up only once the address is accepted, and not given back on removal, so an id held
    // by a pending notice cannot come to mean a later entry. The first added server gets 1; 0 is
    // in the name of the main heading.
    const int index = ++m_named;
    auto added = std::make_unique<Added>();
    Added& entry = *added;
    entry.id = index;
    entry.address = address;
    entry.section = new QWidget(this);
    auto* name = new QLabel(ServerText::line(address), entry.section);
    name->setObjectName(u"label_compare_server_%1"_s.arg(index));
    name->setToolTip(ServerText::block(address));
    entry.state = new QLabel(u"正在读取模型…"_s, entry.section);
    entry.state->setObjectName(u"label_compare_server_state_%1"_s.arg(index));
    auto* remove = new QToolButton(entry.section);
    remove->setObjectName(u"btn_compare_server_remove_%1"_s.arg(index));
    remove->setText(u"移除"_s);
    entry.list = new CompareModelList(entry.section);
    entry.list->setObjectName(u"list_compare_models_%1"_s.arg(index));
    entry.list->setServer(address);
    entry.list->setMaximumHeight(listHeight);
    auto* heading = new QHBoxLayout;
    heading->addWidget(name);
    heading->addWidget(entry.state, 1);
    heading->addWidget(remove);
    auto* layout = new QVBoxLayout(entry.section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(heading);
    layout->addWidget(entry.list);
    // The last layout item is the stretch, so the section goes just before it. With heading, main
    // list and stretch the count is 3: the first section is inserted at 2 and the stretch moves to
    // 3.
    m_sections->insertWidget(m_sections->count() - 1, entry.section);
    m_mainHeading->show();
    connect(entry.list, &CompareModelList::checkedCountChanged, this, &CompareServers::recount);
    connect(remove, &QToolButton::clicked, this, [this, index] { this->remove(index); });

    // Starts out as a failure, so a thread that ends without writing a result reads as failed. It
    // is shared with the worker's lambda, which holds neither the entry nor this widget.
    entry.read = std::make_shared<Result<Tags>>(std::unexpected(Failure()));
    entry.reading = std::make_unique<ServerQuery>(
        address, [read = entry.read](OllamaApi& api) { *read = api.tagsQuietly(); });
    // Connected before start so that a quick end is not missed. The signal comes from the worker
    // thread and is queued to this one, so listed runs after the entry below has been stored. It
    // passes the id, since the entry may be gone by then.
    connect(entry.reading.get(), &QThread::finished, this, [this, index] { listed(index); });
    entry.reading->start();
    // The entry lives on the heap, so moving its pointer into the vector, or the vector growing,
    // leaves the entry itself where it is.
    m_added.push_back(std::move(added));
    // Success means that the address was taken; whether its models can be read shows later in the
    // section's state label.
    return {};
}

CompareServers::Added* CompareServers::find(int id) const
{
    const auto found = std::find_if(
        m_added.begin(), m_added.end(), [&](const auto& added) { return added->id == id; });
    return found == m_added.end() ? nullptr : found->get();
}

void CompareServers::listed(int id)
{
    // A server removed meanwhile took its notice's reason with it.
    Added* found = find(id);
    // Nothing to do for a removed entry, or for one whose reading has already been dealt with.
    if (!found || !found->reading)
        return;
    Added& server = *found;
    // The result is read only after this wait, when the worker can no longer be writing it.
    // Clearing the pointer also tells checkOnly that the list can now be checked directly.
    server.reading.reset(); // waits for the thread's last steps
    if (*server.read) {
        server.list->setModels((*server.read)->models, QString(), false);
        // Applied after setModels, as the names can be checked only once they are in the list. The
        // exchange empties wanted, so the choice is applied once.
        if (server.wanted)
            server.list->checkOnly(*std::exchange(server.wanted, std::nullopt));
        server.state->setText((*server.read)->models.isEmpty() ? u"没有模型"_s : QString());
    } else {
        // A server that could not be read stays listed with its reason, and its address still
        // counts as taken until it is removed.
        server.state->setText(
            u"无法读取模型: "_s + ServerText::line(server.read->error().reason()));
    }
}

void CompareServers::remove(int id)
{
    // Searches again instead of calling find, because erase needs the iterator.
    const auto found = std::find_if(
        m_added.begin(), m_added.end(), [&](const auto& added) { return added->id == id; });
    if (found == m_added.end())
        return;
    // Its list reading ends first, then its widgets go, its notice with them.
    (*found)->reading.reset();
    delete (*found)->section;
    m_added.erase(found);
    m_mainHeading->setVisible(!m_added.empty());
    // The removed list no longer takes part in the sum, so its checked models leave the total
    // here.
    recount();
}

QStringList CompareServers::servers() const
{
    QStringList servers;
    for (const auto& added : m_added)
        servers.append(added->address);
    return servers;
}

void CompareServers::setAllChecked(bool checked)
{
    m_main->setAllChecked(checked);
    for (const auto& added : m_added)
        added->list->setAllChecked(checked);
}

void CompareServers::checkOnly(const QList<SweepModel>& models)
{
    // Works in three steps: sort the wanted models by server, add the servers that are not listed,
    // then set each list.
    const QString main = server.get();
    QStringList onMain;
    QList<QPair<QString, QStringList>> elsewhere; // by server, in the plan's order
    for (const SweepModel& model : models) {
        // A model saved under another address belongs to the main list if that address is the main
        // window's server now; addServer would refuse it as already listed.
        if (model.server.isEmpty() || model.server == main) {
            onMain.append(model.name);
            continue;
        }
        // Models of one server are gathered under one entry: a on S, b on T, c on S become S with
        // a and c, then T with b.
        auto found = std::find_if(elsewhere.begin(), elsewhere.end(),
            [&](const auto& other) { return other.first == model.server; });
        if (found == elsewhere.end())
            found = elsewhere.insert(elsewhere.end(), { model.server, {} });
        found->second.append(model.name);
    }
    m_main->checkOnly(onMain);
    for (const auto& [address, names] : elsewhere) {
        if (!servers().contains(address))
            (void)addServer(address); // one that cannot be listed shows why under its address
    }
    // Goes over all added servers, not just the wanted ones: a server without wanted models keeps
    // an empty names, which unchecks its whole list.
    for (const auto& added : m_added) {
        QStringList names;
        for (const auto& [address, wanted] : elsewhere) {
            if (address == added->address)
                names = wanted;
        }
        // A server added just above is still reading, so its names wait for listed. A later call
        // replaces names that are still waiting.
        if (added->reading)
            added->wanted = names;
        else
            added->list->checkOnly(names);
    }
}

QList<SweepModel> CompareServers::checkedModels() const
{
    QList<SweepModel> models = m_main->checkedModels();
    for (const auto& added : m_added)
        models.append(added->list->checkedModels());
    return models;
}

int CompareServers::checkedCount() const { return m_checked; }

void CompareServers::recount()
{
    // The sum is taken afresh from the lists, so no list has to report a difference. The signal
    // goes out only when the total changes: from 2 to 3 emits 3, and a further recount that gives
    // 3 again is silent.
    int checked = m_main->checkedCount();
    for (const auto& added : m_added)
        checked += added->list->checkedCount();
    if (std::exchange(m_checked, checked) != checked)
        Q_EMIT checkedCountChanged(checked);
}
