#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <nlohmann/json_fwd.hpp>

// Text that came from a server (an error message, a reply body, an address it redirected to) on
// its way to a terminal. Control characters in it would move the cursor, clear the screen or
// break one report into several lines; here each becomes an inert escape, so that what reaches
// the terminal is plain printable text.
namespace TerminalText {

enum class Form {
    Line, // \t, \n, \r as such and other C0 and DEL as \xNN; C1 as \u0080..\u009f
    Text, // as Line, but the line feeds and tabs of running text kept (a streamed answer)
    JsonText // JSON text as the library writes it (its line feeds kept): the JSON escape
             // \u00NN, which keeps it valid JSON with the same strings
};

// `utf8` with every C0, DEL and C1 character escaped; bytes that are not UTF-8 become U+FFFD.
// Nothing else changes, so readable text stays readable.
QByteArray escaped(QByteArrayView utf8, Form form = Form::Line);

// A value that the server sent, as the command line writes records: indented JSON text in
// readable UTF-8, for a person to read and a script to parse, with its strings' controls
// escaped (the library escapes C0; DEL and C1 are escaped here, JsonText).
QByteArray json(const nlohmann::ordered_json& value);

} // namespace TerminalText
