#pragma once

#include "records/tags.h"

#include <QString>

class QComboBox;

// The model box's entries: each shows the model's name cut to a line, with what the model list
// says of it as its tooltip, and keeps the name as the server wrote it in its item data: that is
// the name sent back, however long it is.
namespace ModelBox {

// The box grows with its longest entry: a name is shown up to this length, which the longest
// names that Ollama's library gives (some sixty characters) stay within.
inline constexpr qsizetype nameChars = 100;

// `box`'s entries become `models`, in their order. The box never gets narrower than the widest
// list it has shown: a list that loses its longest name (a delete) or gains one of about the same
// length does not move the address box beside it. A model that only embeds is listed, but cannot
// be chosen, and its tooltip says why.
void fill(QComboBox* box, const QList<Tags::Model>& models);
// The entry of `model` (by its name) says what `model` says, as fill() would have it.
void describe(QComboBox* box, const Tags::Model& model);
// What the list (and the details learned) said of each entry's model, in the box's order.
QList<Tags::Model> models(const QComboBox* box);
// The full name of the model selected, or an empty text.
QString current(const QComboBox* box);
// Selects the entry of the model named `name`; false where there is none.
bool select(QComboBox* box, const QString& name);

} // namespace ModelBox
