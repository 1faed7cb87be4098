#include "window/modelbox.h"

#include "json/servertext.h"
#include "window/modeltooltip.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace ModelBox {

void fill(QComboBox* box, const Tags& tags)
{
    for (const Tags::Model& model : tags.models) {
        box->addItem(ServerText::line(model.name, nameChars), model.name);
        // The box tells of every data change of its current item as a change of its text.
        const QSignalBlocker sameText(box);
        box->setItemData(box->count() - 1, ModelToolTip::text(model), Qt::ToolTipRole);
    }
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
