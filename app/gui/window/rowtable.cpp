/*
 * Sets how a table of records looks and is used; rows and items are left to the caller, who can
 * fill them after this call.
 */
#include "window/rowtable.h"

#include <QHeaderView>
#include <QTableWidget>

void RowTable::setUp(QTableWidget& table, const QStringList& headers)
{
    table.setColumnCount(int(headers.size()));
    table.setHorizontalHeaderLabels(headers);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::SingleSelection);
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.verticalHeader()->hide();
}
