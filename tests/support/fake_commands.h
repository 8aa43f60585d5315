#pragma once
// Test control of the commands the program runs: the one fake of the command
// processor for the unit tests.

#include <functional>
#include <string>
#include <vector>

#include "platform/child/command.h"
#include "platform/seams.h"

namespace tempolet {

// While it lives, every line the program runs comes here instead of to the
// command processor: it is recorded with the variables it was given, then given
// to the action of onRun(), whose result runCommand() gives (0, a command that
// succeeded, without one). One made while another lives replaces it until it
// goes.
class FakeCommands {
  public:
    using Action = std::function<int(const char* line)>;

    FakeCommands();
    ~FakeCommands();
    FakeCommands(const FakeCommands&) = delete;
    FakeCommands& operator=(const FakeCommands&) = delete;

    // What each run does: an exit status, or -1 with errno set as the real
    // processor leaves it (ECHILD: started but not waited for).
    void onRun(Action action);
    // The lines run so far, in order.
    const std::vector<std::string>& lines() const { return lines_; }
    // The variables ("NAME=value") each of them was given, in the same order.
    const std::vector<std::vector<std::string>>& variables() const { return variables_; }
    void clear() {
        lines_.clear();
        variables_.clear();
    }

  private:
    static int run(const char* line, const char* const* variables);

    Action action_;
    std::vector<std::string> lines_;
    std::vector<std::vector<std::string>> variables_;
    FakeCommands* outer_;
    ScopedSeam<CommandSeam> installed_;
};

}  // namespace tempolet
