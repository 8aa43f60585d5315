/*
 * Reads the state that a running scheduler publishes in memory and compares it with the event file
 * as it stands now. readRunState first needs a whole reading, then compare works out which events
 * are loaded, added, dropped or reordered, and a reload command is made only when something
 * changed. Events are known by identity numbers, and equal ones are paired in order, so the
 * matching, the numbering and the order check must all keep to the same pairing.
 */
#include "check/status/run_state.h"

#include <string_view>
#include <unordered_map>

#include "platform/control_group.h"
#include "platform/error_text.h"
#include "platform/file_stamp.h"
#include "platform/memory_file.h"
#include "schedule/event_identity.h"
#include "support/path_text.h"

namespace tempolet {
namespace {

// A reading that a write of the scheduler's came across may be torn: two
// readings alike are whole.
constexpr int kReadings = 3;

// Returns 0 once two readings in a row are alike and parse. On failure it sets `view.known` and
// `view.problem` itself, and on success it leaves `known` to the caller.
int readPublished(pid_t pid, PublishedState& state, RunStateView& view) {
    std::string before;
    for (int reading = 0; reading < kReadings; ++reading) {
        std::string text;
        if (readMemoryFileOf(pid, kPublishedStateName, text, kLongestPublishedState) != 0) {
            view.known = memoryFileNotHeld() ? RunStateView::Known::notPublished
                                             : RunStateView::Known::unreadable;
            view.problem = lastErrorText();
            return -1;
        }
        // Text that is alike twice but does not parse counts as not whole, and the loop reads on
        // until its tries are used up.
        if (text == before && parsePublishedState(text, state) == 0) {
            return 0;
        }
        before = std::move(text);
    }
    view.known = RunStateView::Known::unreadable;
    view.problem = "it is not whole";
    return -1;
}

// Entry i is the identity of event number i + 1; the functions that turn places into numbers rely
// on this.
std::vector<std::uint64_t> identitiesOf(const EventList& events) {
    std::vector<std::uint64_t> identities;
    for (const Event* event = events.head(); event != nullptr; event = event->next) {
        identities.push_back(eventIdentity(*event));
    }
    return identities;
}

// "tempolet@jobs" of ".../tempolet@jobs.service", or empty.
std::string_view instanceUnit(std::string_view group) {
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole group is taken as the
    // unit.
    const std::string_view unit = group.substr(group.rfind('/') + 1);
    constexpr std::string_view kSuffix = ".service";
    // The 9 is the length of "tempolet@". The size test refuses an instance without a name:
    // "tempolet@.service" has 17 bytes, just 9 + 8.
    if (!unit.starts_with("tempolet@") || !unit.ends_with(kSuffix) ||
        unit.size() <= 9 + kSuffix.size()) {
        return {};
    }
    return unit.substr(0, unit.size() - kSuffix.size());
}

// The user whose manager the group is under ("/user@1000.service/"), or -1.
long managerUser(std::string_view group) {
    const std::size_t at = group.find("/user@");
    if (at == std::string_view::npos) {
        return -1;
    }
    long user = 0;
    // Skips the 6 bytes of "/user@" to the first digit.
    std::size_t i = at + 6;
    for (; i < group.size() && group[i] >= '0' && group[i] <= '9'; ++i) {
        user = user * 10 + (group[i] - '0');
    }
    // At least one digit and then ".service/" must follow; the closing slash means that the group
    // lies below the manager, not that it is the manager's own.
    return i > at + 6 && group.substr(i).starts_with(".service/") ? user : -1;
}

// A unit's name as a word of the shell: systemd writes other bytes as \xNN,
// whose backslash the shell would take.
std::string shellWord(std::string_view name) {
    const bool plain = name.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                           "0123456789@:_.+-") == std::string_view::npos;
    return plain ? std::string(name) : shellQuote(std::string(name));
}

// Whether the events of `current` that the scheduler has (`has`, as
// matchLoaded matched them) stand in the order of `loaded`.
bool inLoadedOrder(const std::vector<std::uint64_t>& loaded,
                   const std::vector<std::uint64_t>& current, const std::vector<bool>& has) {
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> places;
    // With `loaded` {5, 1, 5} the places of 5 become {2, 0}, so back() gives 0 first and then 2.
    for (std::size_t i = loaded.size(); i-- > 0;) {
        places[loaded[i]].push_back(i);  // the first place last, to be taken first
    }
    std::size_t last = 0;
    bool first = true;
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (!has[i]) {
            continue;
        }
        std::vector<std::size_t>& left = places[current[i]];
        // There is a place left because `has` comes from matchLoaded on the same two lists: each
        // true in it used up one equal entry of `loaded`.
        const std::size_t place = left.back();
        left.pop_back();
        // For `loaded` {B, A} and `current` {A, B} the places are 1 and then 0, which is out of
        // order. New events were passed over above, so an insertion alone is no reordering.
        if (!first && place < last) {
            return false;
        }
        first = false;
        last = place;
    }
    return true;
}

void compare(RunStateView& view, const SchedulerConfig& config, const char* eventPath) {
    const std::vector<std::uint64_t> current = identitiesOf(config.events);
    const RunningEvent& running = view.state.running;
    FileStamp stamp;
    // A time of 0 stands for a stamp that could not be read; the events are then compared by
    // identity.
    view.changedAt = fileStampOf(eventPath, stamp) == 0 ? stamp.modifiedSeconds : 0;
    // The bytes it read: every event is its own, whatever a %NAME% gives here.
    if (view.changedAt != 0 && stamp == view.state.file) {
        view.loaded.assign(current.size(), true);
        view.runningNumber =
            running.running && running.number <= current.size() ? running.number : 0;
        return;
    }
    // The scheduler counts in its own list, so its number has to be carried over to the file's.
    if (running.running) {
        view.runningNumber = currentNumberOf(running.number, view.state.events, current);
    }
    view.loaded = matchLoaded(view.state.events, current, view.dropped);
    for (const bool has : view.loaded) {
        view.added += has ? 0 : 1;
    }
    view.reordered = !inLoadedOrder(view.state.events, current, view.loaded);
    // A new stamp alone is no change: a comment added to the file leaves the events and settings
    // equal, and no reload is offered.
    view.changed =
        view.added != 0 || view.dropped != 0 || view.reordered ||
        view.state.settings != settingsIdentity(config.batchFilePath, config.logger.logPath());
}

}  // namespace

// Counts the copies of each identity and uses one up per match. `loaded` {5, 1, 5} against
// `current` {5} starts `dropped` at 3 and ends at 2; {1, 1} against {1, 1, 1} leaves the third
// without a partner.
std::vector<bool> matchLoaded(const std::vector<std::uint64_t>& loaded,
                              const std::vector<std::uint64_t>& current, std::size_t& dropped) {
    std::unordered_map<std::uint64_t, std::size_t> left;
    for (const std::uint64_t identity : loaded) {
        ++left[identity];
    }
    std::vector<bool> has;
    has.reserve(current.size());
    dropped = loaded.size();
    for (const std::uint64_t identity : current) {
        auto found = left.find(identity);
        const bool match = found != left.end() && found->second > 0;
        if (match) {
            --found->second;
            --dropped;
        }
        has.push_back(match);
    }
    return has;
}

std::uint32_t currentNumberOf(std::uint32_t number, const std::vector<std::uint64_t>& loaded,
                              const std::vector<std::uint64_t>& current) {
    if (number == 0 || number > loaded.size()) {
        return 0;
    }
    const std::uint64_t identity = loaded[number - 1];
    std::size_t before = 0;  // equal events above it, which match those above in the file
    for (std::uint32_t i = 0; i + 1 < number; ++i) {
        before += loaded[i] == identity ? 1 : 0;
    }
    for (std::size_t i = 0; i < current.size(); ++i) {
        // `before` goes down only at an equal identity. For number 4 of {1, 5, 2, 5} it starts at
        // 1; in {9, 5, 1, 2, 8} the single 5 uses that up, and the result is 0.
        if (current[i] == identity && before-- == 0) {
            return static_cast<std::uint32_t>(i + 1);
        }
    }
    return 0;
}

std::string reloadCommand(const std::string& controlGroup, pid_t pid, unsigned long user) {
    const std::string_view unit = instanceUnit(controlGroup);
    if (!unit.empty()) {
        const long manager = managerUser(controlGroup);
        const std::string name = shellWord(unit);
        if (manager < 0) {
            return "systemctl reload " + name;
        }
        // The manager of another user falls through to the signal, as --user would reach the
        // caller's own manager instead.
        if (static_cast<unsigned long>(manager) == user) {
            return "systemctl --user reload " + name;
        }
    }
    return "kill -USR1 " + std::to_string(pid);
}

RunStateView readRunState(pid_t pid, const SchedulerConfig& config, const char* eventPath) {
    RunStateView view;
    // For no process `known` keeps its default, noScheduler; the test of `pid` must come first so
    // that no reading is tried.
    if (pid <= 0 || readPublished(pid, view.state, view) != 0) {
        return view;
    }
    view.known = RunStateView::Known::yes;
    compare(view, config, eventPath);
    if (view.changed) {
        std::string group;
        // An unknown control group is passed as empty, which leads to the kill command.
        view.reload = reloadCommand(controlGroupOf(pid, group) == 0 ? group : std::string(), pid,
                                    currentUserId());
    }
    return view;
}

}  // namespace tempolet
