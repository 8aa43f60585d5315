#pragma once
// An environment variable set for one test.

#include <optional>
#include <string>

namespace tempolet {

// Sets `name` to `value` (a null value removes it) for its lifetime, then
// puts back what was there: the old value, or no variable.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace tempolet
