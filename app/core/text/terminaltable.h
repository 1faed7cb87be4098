#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Rows of cells in aligned columns, as Ollama's command line prints its tables (`ollama ps`,
// `ollama list`): every column as wide as its widest cell, four spaces between columns; a line
// feed after every line. Ollama's table pads the last column too; here a line ends with its last
// cell, which reads the same. A character of the wide East Asian ranges takes two columns of a
// terminal.
namespace TerminalTable {

// `lines`, the header first; each of the same number of cells.
QString aligned(const QList<QStringList>& lines);

} // namespace TerminalTable
