/*
 * Starts both settings at their defaults; static initialisers elsewhere must not rely on them.
 */
#include "settings/settings.h"

SharedText server { QString::fromUtf16(defaultServer) };
SharedText qwen_model { QString::fromUtf16(defaultModel) };
