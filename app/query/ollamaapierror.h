#pragma once

#include <stdexcept>

// A query reply that is not the record asked for (not JSON, too large or too deep, a member
// missing), with a text that says what failed and where it came from.
class OllamaApiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
