#pragma once

#include "settings/sharedtext.h"

// The two program-wide settings. Written on the GUI thread only (from the address box and the
// model box), read once per request by the query client on its own thread, and once per
// question by the generation worker as it is submitted. Nothing stores them between runs.

// Base address of the Ollama server; each request URL is this text followed by its path.
extern SharedText server;
// Name of the model that each generation request names.
extern SharedText qwen_model;

inline constexpr char16_t defaultServer[] = u"http://127.0.0.1:11434";
inline constexpr char16_t defaultModel[] = u"qwen2.5:0.5b";
