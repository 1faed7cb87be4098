#include "chatbot.h"

Chatbot chatbot;
