#pragma once

#include "generation/chatturn.h"
#include "generation/endpoint.h"
#include "settings/generationsettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One question for the generation worker: the prompt, the pictures asked about with it, how the
// asker showed it, which the worker hands back with the run that asks it, the settings it is
// asked with, the model and the server asked, and whether nobody asked it (the greeting).
//
// A follow-up (Conversation::followUp) is asked of the chat endpoint, as the next turn after
// `history`; any other question of the generate endpoint, on its own.
struct Question {
    QString prompt;
    QList<QByteArray> images; // each a base64 PNG; a request carries "images" only when not empty
    QString shown; // the question as its asker's input shows it
    GenerationSettings settings;
    QString model {}; // empty: the current `qwen_model`
    QString server {}; // empty: the current `server`
    Endpoint endpoint = Endpoint::Generate;
    QList<ChatTurn> history {}; // Endpoint::Chat: the earlier turns, oldest first
    bool greeting = false; // the window's welcome to a server's model, which nobody typed
};
