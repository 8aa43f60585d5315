/*
 * Reroutes the program's command runs to the newest live object, which the static run() reaches
 * through a file-level pointer; each destructor puts the outer object back, so lifetimes must
 * nest.
 */
#include "tests/support/fake_commands.h"

#include <utility>

namespace tempolet {
namespace {

FakeCommands* installedCommands = nullptr;

}  // namespace

FakeCommands::FakeCommands()
    : outer_(installedCommands), installed_(CommandSeam{FakeCommands::run}) {
    installedCommands = this;
}

FakeCommands::~FakeCommands() {
    installedCommands = outer_;
}

void FakeCommands::onRun(Action action) {
    action_ = std::move(action);
}

int FakeCommands::run(const char* line, const char* const* variables) {
    FakeCommands& self = *installedCommands;
    self.lines_.emplace_back(line);
    // Added even when no variables come, so both lists keep matching indexes.
    self.variables_.emplace_back();
    for (const char* const* variable = variables; variable && *variable; ++variable) {
        self.variables_.back().emplace_back(*variable);
    }
    return self.action_ ? self.action_(line) : 0;
}

}  // namespace tempolet
