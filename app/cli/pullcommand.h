#pragma once

#include <QString>

// `morvane pull NAME`: downloads a model to the server, with its progress on standard error: one
// line that redraws itself in place on a terminal, one line per new status otherwise. Exit
// status 0 once the server reports success, 1 on a failure, with the server's text.
class PullCommand {
public:
    explicit PullCommand(QString model);

    int run();

private:
    QString m_model;
};
