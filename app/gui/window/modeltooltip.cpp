#include "window/modeltooltip.h"

#include "query/servertime.h"
#include "text/bytesize.h"
#include "text/servertext.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Shown to the minute in local time; a text that is no time is shown as it came.
QString localTime(const QString& rfc3339)
{
    const std::optional<QDateTime> time = ServerTime::parse(rfc3339);
    return time ? time->toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : rfc3339;
}

// The capabilities Ollama names, in the window's words; any other is shown as the server wrote it.
QString capabilityText(const QString& capability)
{
    static const QHash<QString, QString> words {
        { u"completion"_s, u"补全"_s },
        { u"vision"_s, u"视觉"_s },
        { u"thinking"_s, u"思考"_s },
        { u"tools"_s, u"工具"_s },
        { u"embedding"_s, u"嵌入"_s },
        { u"insert"_s, u"插入"_s },
    };
    return words.value(capability, capability);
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
    if (!model.capabilities.isEmpty())
        lines.append(ServerText::line(u"能力: "_s + capabilities(model.capabilities)));
    if (model.contextLength)
        lines.append(u"上下文长度: "_s + QString::number(*model.contextLength));
    return lines.join(u'\n');
}

QString capabilities(const QStringList& capabilities)
{
    // However many the server names, the line ends where a line is cut.
    QString line;
    for (qsizetype i = 0; i < capabilities.size() && line.size() <= ServerText::lineChars; ++i)
        line += (i > 0 ? u", "_s : QString()) + ServerText::line(capabilityText(capabilities[i]));
    return ServerText::line(line);
}

} // namespace ModelToolTip
