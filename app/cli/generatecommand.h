#pragma once

#include "settings/generationsettings.h"

#include <QString>

// `morvane generate MODEL PROMPT [--verbose]`: streams the answer to standard output as it
// arrives and, with `verbose`, the server's figures to standard error at the end. Exit status 0
// when the reply ended with its final line, 1 on a failure, with its reason on standard error.
// `settings` go into the request as they are (the command line has checked them).
class GenerateCommand {
public:
    GenerateCommand(QString model, QString prompt, bool verbose, GenerationSettings settings = {});

    int run();

private:
    QString m_model;
    QString m_prompt;
    bool m_verbose;
    GenerationSettings m_settings;
};
