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

int FakeCommands::run(const char* line) {
    FakeCommands& self = *installedCommands;
    self.lines_.emplace_back(line);
    return self.action_ ? self.action_(line) : 0;
}

}  // namespace tempolet
