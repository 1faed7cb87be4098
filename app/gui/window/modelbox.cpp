#include "window/modelbox.h"

#include "text/servertext.h"
#include "window/modelcapabilities.h"
#include "window/modeltooltip.h"

#include <QComboBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <algorithm>

namespace {

// What the list (and the details learned) said of an entry's model, kept to write its tooltip
// again.
constexpr int modelRole = Qt::UserRole + 1;

void describeAt(QComboBox* box, int index, const Tags::Model& model)
{
    // The box tells of every data change of its current item as a change of its text.
    const QSignalBlocker sameText(box);
    box->setItemData(index, QVariant::fromValue(model), modelRole);
    const bool answers = !ModelCapabilities::onlyEmbeds(model.capabilities);
    QString tip = ModelToolTip::text(model);
    if (!answers)
        tip += u'\n' + ModelCapabilities::onlyEmbedsText();
    box->setItemData(index, tip, Qt::ToolTipRole);
    // A combo box's own model is a QStandardItemModel: a disabled item cannot be chosen.
    if (auto* items = qobject_cast<QStandardItemModel*>(box->model()))
        items->item(index)->setEnabled(answers);
}

} // namespace

namespace ModelBox {

void fill(QComboBox* box, const QList<Tags::Model>& models)
{
    for (const Tags::Model& model : models) {
        box->addItem(ServerText::line(model.name, nameChars), model.name);
        describeAt(box, box->count() - 1, model);
    }
    // The size hint follows the entries; the minimum keeps the widest one seen, up to half the
    // screen: beyond that the window would no longer fit it, and the box gives way as it did.
    const int widest
        = std::min(box->sizeHint().width(), box->screen()->availableGeometry().width() / 2);
    box->setMinimumWidth(std::max(box->minimumWidth(), widest));
}

void describe(QComboBox* box, const Tags::Model& model)
{
    if (const int index = box->findData(model.name); index >= 0)
        describeAt(box, index, model);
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
