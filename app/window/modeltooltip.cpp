#include "window/modeltooltip.h"

#include "json/servertext.h"
#include "query/bytesize.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Ollama writes times in RFC 3339 with up to nine digits of fraction; shown to the minute in
// local time. A text that is no such time is shown as it came.
QString localTime(const QString& rfc3339)
{
    // The longest such time, "2025-05-10T15:06:48.123456789+05:30", has 35 characters; a longer
    // text is not parsed at all.
    if (rfc3339.size() > 64)
        return rfc3339;
    static const QRegularExpression fraction(u"\\.\\d+"_s);
    QString text = rfc3339;
    text.remove(fraction);
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? time.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : rfc3339;
}

} // namespace

namespace ModelToolTip {

QString text(const Tags::Model& model)
{
    // Each of the server's texts on a line of its own, whatever it holds.
    QStringList lines { u"大小: "_s + ByteSize::text(model.size, u"未知") };
    if (!model.parameterSize.isEmpty())
        lines.append(u"参数: "_s + ServerText::line(model.parameterSize));
    if (!model.quantizationLevel.isEmpty())
        lines.append(u"量化: "_s + ServerText::line(model.quantizationLevel));
    if (!model.family.isEmpty())
        lines.append(u"系列: "_s + ServerText::line(model.family));
    if (!model.modifiedAt.isEmpty())
        lines.append(u"修改时间: "_s + ServerText::line(localTime(model.modifiedAt)));
    return lines.join(u'\n');
}

} // namespace ModelToolTip
