#include "settings/ollamahost.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

constexpr int defaultPort = 11434;

// A host name (letters, digits, "-", "_" and "." as in DNS and /etc/hosts) or an IPv4 address.
bool isHostName(const QString& host)
{
    static const QRegularExpression name(u"^[A-Za-z0-9_]([A-Za-z0-9_.-]*[A-Za-z0-9_])?$"_s);
    return name.match(host).hasMatch();
}

bool isIpv6(const QString& host)
{
    static const QRegularExpression address(u"^[0-9A-Fa-f:.]+$"_s);
    return host.count(u':') >= 2 && address.match(host).hasMatch();
}

// Why an address cannot be used, in the command line's words; the window says it in its own.
QString why(Failure::Kind fault)
{
    switch (fault) {
    case Failure::Kind::BadScheme:
        return u"only http:// and https:// are used"_s;
    case Failure::Kind::BadPort:
        return u"the port must be a whole number from 1 to 65535"_s;
    case Failure::Kind::UserInfo:
        return u"it must not contain a user name or password"_s;
    default:
        return u"it names no usable host"_s;
    }
}

} // namespace

Result<QString> OllamaHost::parse(const QString& value)
{
    using Fault = Failure::Kind;
    const auto fail = [](Fault fault) { return std::unexpected(Failure(fault, why(fault))); };

    QString text = value.trimmed();
    // Ollama's tools strip quotes that a shell or a unit file left around the value.
    while (!text.isEmpty() && (text.front() == u'"' || text.front() == u'\''))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u'"' || text.back() == u'\''))
        text.chop(1);

    QString scheme = u"http"_s;
    bool schemeNamed = false;
    if (const qsizetype at = text.indexOf(u"://"_s); at >= 0) {
        scheme = text.left(at).toLower();
        text = text.mid(at + 3);
        schemeNamed = true;
        if (scheme != u"http"_s && scheme != u"https"_s)
            return fail(Fault::BadScheme);
    }
    // Credentials would go to the server in the clear over http and stay in the settings; an
    // "@" has no other use in a server's address.
    if (text.contains(u'@'))
        return fail(Fault::UserInfo);

    QString path;
    if (const qsizetype slash = text.indexOf(u'/'); slash >= 0) {
        path = text.mid(slash);
        text = text.left(slash);
    }
    while (path.endsWith(u'/'))
        path.chop(1);

    // host, host:port, [v6], [v6]:port, a bare v6 address, or :port for the local server.
    QString host = text;
    QString port;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return fail(Fault::BadHost);
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return fail(Fault::BadHost);
            port = rest.mid(1);
            if (port.isEmpty())
                return fail(Fault::BadPort);
        }
        if (!isIpv6(host))
            return fail(Fault::BadHost);
    } else if (!isIpv6(text)) {
        if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
            host = text.left(colon);
            port = text.mid(colon + 1);
            if (port.isEmpty())
                return fail(Fault::BadPort);
        }
        if (host.isEmpty())
            host = u"127.0.0.1"_s;
        if (!isHostName(host))
            return fail(Fault::BadHost);
    }

    if (!port.isEmpty()) {
        bool number = false;
        const int n = port.toInt(&number);
        if (!number || n < 1 || n > 65535 || port.front() == u'+' || port.front() == u'-')
            return fail(Fault::BadPort);
        port = QString::number(n);
    } else if (!schemeNamed) {
        port = QString::number(defaultPort);
    }

    QString address = scheme + u"://"_s + (host.contains(u':') ? u'[' + host + u']' : host);
    if (!port.isEmpty())
        address += u':' + port;
    address += path;
    if (!QUrl(address, QUrl::StrictMode).isValid())
        return fail(Fault::BadHost);
    return address;
}

QString OllamaHost::masked(const QString& value)
{
    const qsizetype scheme = value.indexOf(u"://"_s);
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    const qsizetype at = value.lastIndexOf(u'@');
    const qsizetype colon = value.indexOf(u':', start);
    if (at < start || colon < 0 || colon > at)
        return value;
    return value.left(colon + 1) + u"***"_s + value.mid(at);
}

std::optional<QString> OllamaHost::fromEnvironment()
{
    const QString value = qEnvironmentVariable(variable);
    if (value.trimmed().isEmpty())
        return std::nullopt;
    return value;
}
