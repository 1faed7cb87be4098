#pragma once

// Placeholder: the generation client is being written.
class Chatbot
{
public:
    Chatbot() = default;
};

extern Chatbot chatbot;
