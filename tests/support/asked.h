#pragma once

// What each request to a fake server's generate endpoint asked, one line a request, for tests
// that compare the order and the content of the requests a run or an experiment made.

#include "fakeollama.h"

#include <nlohmann/json.hpp>

#include <QStringList>

enum class AskedDetail {
    Model, // "model"
    Prompt, // "model: prompt", then " temperature=t" and " system=s" where the request set them
};

// An unload ("keep_alive" 0 and no prompt) is "unload model" in either detail.
inline QStringList asked(const FakeOllama& server, AskedDetail detail = AskedDetail::Prompt)
{
    using namespace Qt::StringLiterals;
    QStringList list;
    for (const FakeOllama::Request& request : server.requests("/api/generate")) {
        const auto body = nlohmann::json::parse(request.body.toStdString());
        const QString model = QString::fromStdString(body.value("model", ""));
        if (body.value("keep_alive", -1) == 0 && !body.contains("prompt")) {
            list.append(u"unload "_s + model);
            continue;
        }
        if (detail == AskedDetail::Model) {
            list.append(model);
            continue;
        }
        QString asked = model + u": "_s + QString::fromStdString(body.value("prompt", ""));
        if (body.contains("options") && body["options"].contains("temperature"))
            asked
                += u" temperature="_s + QString::number(body["options"].value("temperature", 0.0));
        if (body.contains("system"))
            asked += u" system="_s + QString::fromStdString(body.value("system", ""));
        list.append(asked);
    }
    return list;
}
