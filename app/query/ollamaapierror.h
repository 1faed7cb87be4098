#pragma once

#include <stdexcept>

// A failure of a query, with a text that says what failed and where.
class OllamaApiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
