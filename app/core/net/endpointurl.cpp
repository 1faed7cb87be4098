/*
 * Drops all trailing slashes before appending the path: "host//" with "/api/tags" gives
 * "host/api/tags".
 */
#include "net/endpointurl.h"

QByteArray endpointUrl(const QString& server, const char* path)
{
    Q_ASSERT(path[0] == '/');
    qsizetype end = server.size();
    while (end > 0 && server[end - 1] == u'/')
        --end;
    return QStringView(server).first(end).toUtf8() + path;
}
