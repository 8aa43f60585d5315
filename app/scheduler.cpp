#include "app/scheduler.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>

#include "app/command_execution.h"
#include "app/console_commands.h"
#include "app/current_config.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_codes.h"
#include "platform/signals.h"
#include "support/busy_flag.h"
#include "support/control_text.h"
#include "support/timer.h"
#include "support/version.h"

namespace tempolet {
namespace {

constexpr std::uint32_t kIdlePauseMilliseconds = 500;
// Keys read in one pass at most, so that endless input (`yes |`, /dev/zero)
// cannot keep the loop from its events and its stop requests.
constexpr int kKeysPerPass = 32;

void printBanner() {
    std::printf("\nTempolet " TEMPOLET_VERSION ", event scheduler\n\n");
}

void printUsage() {
    std::printf("Tempolet <EventFile>\n\n");
    printKeyHelp();
}

// "\n", then the description of the event at the search position (empty
// when there are no events). A list that is not yet positioned is positioned
// here, from the time at this moment.
void showNextEvent() {
    std::printf("\n");
    const char* description =
        currentConfig->events.describeEvent(SELECT_SEARCH_POSITION, currentTime());
    currentConfig->logger.logMessage(stdout, " Next: %s", description ? description : "");
}

// What a keyboard poll came to.
enum class KeyOutcome {
    none,          // no console command
    command,       // a console command was carried out
    reloaded,      // ALT-R reloaded the event file
    failedReload,  // ALT-R could not open the event file: the scheduler ends
};

// Carries out the console command of `scanCode`.
KeyOutcome runConsoleCommand(int scanCode, const char* eventPath) {
    switch (scanCode) {
        case letterScanCode('E'):
            executeEventByNumber();
            return KeyOutcome::command;
        case letterScanCode('R'):
            return reloadConfig(eventPath) == 0 ? KeyOutcome::reloaded : KeyOutcome::failedReload;
        case letterScanCode('S'):
            showEvents(currentTime());
            return KeyOutcome::command;
        case letterScanCode('H'):
            showHelp();
            return KeyOutcome::command;
        case letterScanCode('X'):
            requestExit();
            return KeyOutcome::command;
        default:
            return KeyOutcome::none;
    }
}

// Reads waiting keys until one starts a console command, none is left or
// this pass has read its share. A stop signal counts as ALT-X.
KeyOutcome pollKeyboard(const char* eventPath) {
    if (stopRequested()) {
        requestExit();
        return KeyOutcome::command;
    }
    for (int keys = 0; keys < kKeysPerPass && keyWaiting(); ++keys) {
        int code = readKey();
        // An extended key's scan code follows its prefix 0 or 224; other keys count as 0.
        int scanCode = isExtendedPrefix(code) ? readKey() : 0;
        const KeyOutcome outcome = runConsoleCommand(scanCode, eventPath);
        if (outcome != KeyOutcome::none) {
            return outcome;
        }
    }
    return KeyOutcome::none;
}

// The number of `event` among the events of `events`, from 1.
unsigned numberOf(const EventList& events, const Event* event) {
    unsigned number = 1;
    for (const Event* e = events.head(); e != nullptr && e != event; e = e->next) {
        ++number;
    }
    return number;
}

// Runs the event due at `now`, if there is one; otherwise waits half a second.
void runDueEventOrPause(std::time_t now) {
    EventList& events = currentConfig->events;
    // The event a take hands out is the one at the search position before it:
    // a search that the take would first position has nothing due at `now`.
    const Event* due = events.scheduledEvent();
    const DateStamp date = events.examinedDate();
    std::uint16_t flags = 0;
    const char* command = events.takeDueEvent(now, &flags);
    if (!command) {
        pause(kIdlePauseMilliseconds);
        return;
    }
    executeEventCommand(command, flags,
                        EventOrigin{due->name, numberOf(events, due), currentEventFile(), true,
                                    toCalendarTimeAtMinute(date, due->timeOfDay)});
    showNextEvent();
}

// Gives true for `kept` 0; otherwise another copy runs on the file: this one
// says so and ends as on ALT-X.
bool endWhenTakenOver(const BusyFlag& busyFlag, int kept) {
    if (kept == 0) {
        return true;
    }
    currentConfig->logger.logMessage(stdout, " Busy Flag Taken Over: %s", busyFlag.path());
    requestExit();
    return false;
}

// False when another copy has taken over the busy flag (its file was deleted
// and a new copy made it its own): this copy then ends as on ALT-X, so that
// no event runs twice.
bool keepBusyFlag(BusyFlag& busyFlag) {
    return endWhenTakenOver(busyFlag, busyFlag.keep());
}

// After a reload the mark goes with the file read, which an editor may have
// put in the old one's place; when another copy has marked it first (started
// through another path meanwhile), this copy ends.
void followReloadedFile(BusyFlag& busyFlag) {
    endWhenTakenOver(busyFlag, busyFlag.followEventFile());
}

// A reload asked for by SIGUSR1 since the last pass, as ALT-R does it. A stop
// that is pending comes first. False when the file could not be opened.
bool reloadIfAsked(const char* eventPath, BusyFlag& busyFlag) {
    if (takeReloadRequest() && !stopRequested()) {
        if (reloadConfig(eventPath) != 0) {
            return false;
        }
        followReloadedFile(busyFlag);
        showNextEvent();
    }
    return true;
}

// One pass: a reload, the busy flag, at most one event, then the keyboard. No
// event is started while a stop is pending, so the end comes within one pass.
// False when a reload could not open the event file: the scheduler ends at
// once, with no further line.
bool runPass(const char* eventPath, BusyFlag& busyFlag) {
    if (!reloadIfAsked(eventPath, busyFlag)) {
        return false;
    }
    if (exitRequested) {
        return true;  // another copy runs on the file read
    }
    followSystemZone();  // the one look per pass at a replaced system zone
    if (!keepBusyFlag(busyFlag)) {
        showNextEvent();
        return true;
    }
    if (!stopRequested()) {
        runDueEventOrPause(currentTime());  // the pass's one reading of the clock
    }
    switch (pollKeyboard(eventPath)) {
        case KeyOutcome::reloaded:
            followReloadedFile(busyFlag);
            showNextEvent();
            return true;
        case KeyOutcome::command:
            showNextEvent();
            return true;
        case KeyOutcome::failedReload:
            return false;
        case KeyOutcome::none:
            return true;
    }
    return true;
}

// Runs passes until ALT-X or a stop (gives 1) or a reload that cannot open
// the event file (gives 2).
int runLoop(const char* eventPath, BusyFlag& busyFlag) {
    exitRequested = false;
    while (!exitRequested) {
        if (!runPass(eventPath, busyFlag)) {
            return 2;
        }
    }
    return 1;
}

}  // namespace

int runScheduler(int argc, char** argv) {
    // Signals first: what was ignored at start must be seen before anything changes it.
    installStopSignals();
    // `tempolet events.cfg | head`: the End line and the flag's release must
    // still come when the reader is gone.
    ignoreBrokenPipes();
    consoleOpen();
    printBanner();
    if (argc != 2) {
        printUsage();
        return 0;
    }
    const char* eventPath = argv[1];
    // The flag and the load may wait for locks on the event file: what fell
    // due meanwhile runs late rather than not at all.
    const std::time_t started = currentTime();
    auto busyFlag = std::make_unique<BusyFlag>(eventPath);
    if (busyFlag->acquire(0) != 0) {
        std::printf("TEMPOLET already running on %s\n", escapeControls(eventPath).c_str());
        return 4;
    }
    currentConfig = std::make_unique<SchedulerConfig>();
    if (loadEventFile(*currentConfig, eventPath) != 0) {
        // A start that fails leaves no flag file behind.
        currentConfig.reset();
        busyFlag.reset();
        return 2;
    }
    // Said once there is a log, with what the load found, before the start.
    if (busyFlag->markedByStranger()) {
        currentConfig->logger.logMessage(stdout, " Event File Locked By Another Program: %s",
                                         eventPath);
    }
    currentConfig->logger.logMessage(stdout, " Begin, Tempolet " TEMPOLET_VERSION);
    currentConfig->events.positionCursor(started);
    showNextEvent();
    const int code = runLoop(eventPath, *busyFlag);
    // After a failed reload the "!Cannot Open" line was the last: no End.
    if (code == 1) {
        currentConfig->logger.logMessage(stdout, " End, Tempolet " TEMPOLET_VERSION);
    }
    currentConfig.reset();
    busyFlag.reset();
    return code;
}

}  // namespace tempolet
