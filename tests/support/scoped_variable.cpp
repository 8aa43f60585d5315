/*
 * Swaps an environment variable for an object's lifetime, keeping an absent variable distinct from
 * an empty one when it is restored.
 */
#include "tests/support/scoped_variable.h"

#include <cstdlib>

namespace tempolet {
namespace {

void assign(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace

ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        // Copied, since a later setenv() may overwrite the text getenv() points to.
        saved_ = old;
    }
    assign(name, value);
}

ScopedVariable::~ScopedVariable() {
    assign(name_.c_str(), saved_ ? saved_->c_str() : nullptr);
}

}  // namespace tempolet
