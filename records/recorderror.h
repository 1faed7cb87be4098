#pragma once

#include <stdexcept>
#include <string>

// A reply object from which a record cannot be built; the text names the missing or mistyped
// member.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
