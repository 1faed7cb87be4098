/*
 * Makes control characters visible as escapes, working on decoded UTF-16 and encoding the result
 * as UTF-8 again. JSON values are serialized first and then go through the same escaping, which
 * there has only DEL and C1 left to change.
 */
#include "text/terminaltext.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace TerminalText {

QByteArray escaped(QByteArrayView utf8, Form form)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    const QString text = QString::fromUtf8(utf8); // invalid sequences become U+FFFD
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        // JSON text has its C0 controls escaped already, except the line feeds of its layout.
        const bool kept = (form == Form::JsonText && unit == u'\n')
            || (form == Form::Text && (unit == u'\n' || unit == u'\t'));
        const bool c0 = (unit < 0x20 || unit == 0x7f) && !kept;
        const bool c1 = unit >= 0x80 && unit <= 0x9f;
        if (!c0 && !c1) {
            // Surrogates pass here one unit at a time and in order, so a pair stays whole.
            out.append(ch);
        } else if (form != Form::JsonText && unit == u'\t') {
            out.append(u"\\t");
        } else if (form != Form::JsonText && unit == u'\n') {
            out.append(u"\\n");
        } else if (form != Form::JsonText && unit == u'\r') {
            out.append(u"\\r");
        } else {
            out.append(form != Form::JsonText && c0 ? u"\\x" : u"\\u00");
            // Two digits are enough, as no unit above 0x9f gets here: 0x1b ends in "1b", 0x9b in
            // "9b".
            out.append(QLatin1Char(hexDigits[unit >> 4]))
                .append(QLatin1Char(hexDigits[unit & 0xf]));
        }
    }
    return out.toUtf8();
}

QByteArray json(const nlohmann::ordered_json& value)
{
    // With `replace`, a string that is not valid UTF-8 gets U+FFFD where dump() would throw by
    // default; `false` leaves non-ASCII text readable.
    const std::string text
        = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return escaped(text, Form::JsonText);
}

} // namespace TerminalText
