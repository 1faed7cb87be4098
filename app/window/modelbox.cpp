#include "window/modelbox.h"

#include "json/servertext.h"
#include "records/show.h"
#include "settings/settings.h"
#include "window/modeltooltip.h"

#include <QComboBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QVariantHash>

#include <algorithm>

namespace {

// What the list said of an entry's model, kept to write its tooltip again.
constexpr int modelRole = Qt::UserRole + 1;
// The details learned of models, by server address and name, kept with the box: a list read again
// (after a pull, a delete, or of the server's version) still shows them.
constexpr char learnedProperty[] = "learnedDetails";

QString keyOf(const QString& model) { return server.get() + u'\n' + model; }

// `model` with what `learned` says that it does not.
Tags::Model completed(Tags::Model model, const Tags::Model& learned)
{
    if (model.capabilities.isEmpty())
        model.capabilities = learned.capabilities;
    if (!model.contextLength)
        model.contextLength = learned.contextLength;
    return model;
}

void describe(QComboBox* box, int index, const Tags::Model& model)
{
    // The box tells of every data change of its current item as a change of its text.
    const QSignalBlocker sameText(box);
    box->setItemData(index, QVariant::fromValue(model), modelRole);
    box->setItemData(index, ModelToolTip::text(model), Qt::ToolTipRole);
}

} // namespace

namespace ModelBox {

void fill(QComboBox* box, const Tags& tags)
{
    const QVariantHash learned = box->property(learnedProperty).toHash();
    for (const Tags::Model& model : tags.models) {
        box->addItem(ServerText::line(model.name, nameChars), model.name);
        // Most lists come with nothing learned: no key is made for them.
        const auto details
            = learned.isEmpty() ? learned.cend() : learned.constFind(keyOf(model.name));
        describe(box, box->count() - 1,
            details == learned.cend() ? model : completed(model, details->value<Tags::Model>()));
    }
    // The size hint follows the entries; the minimum keeps the widest one seen, up to half the
    // screen: beyond that the window would no longer fit it, and the box gives way as it did.
    const int widest
        = std::min(box->sizeHint().width(), box->screen()->availableGeometry().width() / 2);
    box->setMinimumWidth(std::max(box->minimumWidth(), widest));
}

void learn(QComboBox* box, const QString& model, const Show& show)
{
    Tags::Model details;
    details.capabilities = show.capabilities;
    details.contextLength = show.contextLength;
    QVariantHash learned = box->property(learnedProperty).toHash();
    learned.insert(keyOf(model), QVariant::fromValue(details));
    box->setProperty(learnedProperty, learned);
    if (const int index = box->findData(model); index >= 0)
        describe(
            box, index, completed(box->itemData(index, modelRole).value<Tags::Model>(), details));
}

QList<Tags::Model> models(const QComboBox* box)
{
    QList<Tags::Model> listed;
    for (int i = 0; i < box->count(); ++i)
        listed.append(box->itemData(i, modelRole).value<Tags::Model>());
    return listed;
}

QString current(const QComboBox* box) { return box->currentData().toString(); }

bool select(QComboBox* box, const QString& name)
{
    const int index = box->findData(name);
    if (index < 0)
        return false;
    box->setCurrentIndex(index);
    return true;
}

} // namespace ModelBox
