#pragma once

#include <QStringList>

class QTableWidget;

// A table of records to choose from, one row a record: headed by `headers`, read only, one whole
// row selected at a time, without row numbers.
namespace RowTable {

void setUp(QTableWidget& table, const QStringList& headers);

} // namespace RowTable
