/*
 * Keeps a checkable list of models and the number of those checked. A user's click reaches
 * recount() through itemChanged; the methods that change many entries block the list's signals
 * meanwhile and call recount() once at the end, so that checkedCountChanged comes at most once for
 * the whole change. The check marks live in the items themselves, from which checkedModels() reads
 * them back.
 */
#include "compare/comparemodellist.h"

#include "text/bytesize.h"
#include "text/servertext.h"
#include "window/modelbox.h"
#include "window/modelcapabilities.h"
#include "window/modeltooltip.h"

#include <QSet>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

namespace {

constexpr int nameRole = Qt::UserRole;
constexpr int sizeRole = Qt::UserRole + 1; // bytes, where the list gave them

} // namespace

CompareModelList::CompareModelList(QWidget* parent)
    : QListWidget(parent)
{
    connect(this, &QListWidget::itemChanged, this, &CompareModelList::recount);
}

void CompareModelList::setModels(
    const QList<Tags::Model>& models, const QString& current, bool checkCurrent)
{
    QSet<QString> checked;
    // Taken before clear() below, which deletes the items that hold the check marks. Marks are
    // carried over by name, so a model missing from the new list loses its mark.
    for (const SweepModel& model : checkedModels())
        checked.insert(model.name);
    if (checkCurrent || count() == 0)
        checked.insert(current);
    {
        const QSignalBlocker quiet(this);
        clear();
        for (const Tags::Model& model : models) {
            auto* item = new QListWidgetItem(ServerText::line(model.name, ModelBox::nameChars)
                    + u"  ("_s + ByteSize::text(model.size, u"未知") + u')',
                this);
            item->setData(nameRole, model.name);
            // Left unset for an unknown size, so that checkedModels() finds an invalid QVariant
            // and gives nullopt rather than 0 bytes.
            if (model.size)
                item->setData(sizeRole, *model.size);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // A model that only embeds answers no question: listed, not to be checked.
            if (ModelCapabilities::onlyEmbeds(model.capabilities)) {
                item->setToolTip(
                    ModelToolTip::text(model) + u'\n' + ModelCapabilities::onlyEmbedsText());
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
                item->setCheckState(Qt::Unchecked);
                continue;
            }
            item->setToolTip(ModelToolTip::text(model));
            item->setCheckState(checked.contains(model.name) ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Has to come after the blocker's scope: checkedCountChanged is a signal of this same object
    // and would be swallowed inside it.
    recount();
}

void CompareModelList::setAllChecked(bool checked)
{
    {
        const QSignalBlocker quiet(this);
        for (int i = 0; i < count(); ++i) {
            if (item(i)->flags() & Qt::ItemIsEnabled)
                item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        }
    }
    recount();
}

void CompareModelList::checkOnly(const QStringList& names)
{
    {
        const QSignalBlocker quiet(this);
        for (int i = 0; i < count(); ++i) {
            // A disabled entry stays unchecked even when `names` holds it.
            if (item(i)->flags() & Qt::ItemIsEnabled)
                item(i)->setCheckState(names.contains(item(i)->data(nameRole).toString())
                        ? Qt::Checked
                        : Qt::Unchecked);
        }
    }
    recount();
}

QList<SweepModel> CompareModelList::checkedModels() const
{
    QList<SweepModel> models;
    for (int i = 0; i < count(); ++i) {
        const QListWidgetItem* entry = item(i);
        if (entry->checkState() != Qt::Checked)
            continue;
        const QVariant size = entry->data(sizeRole);
        models.append({ entry->data(nameRole).toString(),
            size.isValid() ? std::optional(size.toLongLong()) : std::nullopt, m_server });
    }
    return models;
}

int CompareModelList::checkedCount() const { return m_checked; }

void CompareModelList::recount()
{
    int checked = 0;
    for (int i = 0; i < count(); ++i)
        checked += item(i)->checkState() == Qt::Checked ? 1 : 0;
    // The count is stored before the signal goes out, so a receiver that calls checkedCount() gets
    // the new value. Exchanging one checked model for another, 2 to 2, emits nothing.
    if (std::exchange(m_checked, checked) != checked)
        Q_EMIT checkedCountChanged(checked);
}
