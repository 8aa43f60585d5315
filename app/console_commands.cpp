#include "app/console_commands.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "app/command_execution.h"
#include "app/current_config.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_codes.h"
#include "platform/signals.h"
#include "support/control_text.h"
#include "support/timer.h"

namespace tempolet {

bool exitRequested = false;

namespace {

constexpr std::uint32_t kPollMilliseconds = 20;
constexpr unsigned kPromptSeconds = 30;
constexpr int kEventsPerPage = 20;

// The line of timedScan(): at most 255 characters and the terminating zero.
struct TypedLine {
    char text[256];
    int count = 0;
};

void store(TypedLine& line, int code) {
    if (line.count == static_cast<int>(sizeof line.text) - 1) {
        writeDirect('\a');
        return;
    }
    line.text[line.count++] = static_cast<char>(code);
    writeDirect(static_cast<char>(code));
}

void eraseLast(TypedLine& line) {
    if (line.count == 0) {
        return;
    }
    --line.count;
    writeDirect('\b');
    writeDirect(' ');
    writeDirect('\b');
}

// Applies one key to the line; true when it was Enter.
bool applyKey(TypedLine& line) {
    int code = readKey();
    if (code >= 32 && code <= 126) {
        store(line, code);
    } else if (code == KEY_BACKSPACE) {
        eraseLast(line);
    } else if (code == KEY_ENTER) {
        writeDirect('\r');
        writeDirect('\n');
        return true;
    } else if (isExtendedPrefix(code) && readKey() == SCAN_LEFT) {
        eraseLast(line);
    }
    return false;
}

// Collects keys until Enter (true) or until `seconds` pass without a key or a
// stop is requested (false).
bool typeLine(TypedLine& line, unsigned seconds) {
    IntervalTimer timer;
    timer.start(seconds * 1000u);
    while (!timer.expired() && !stopRequested()) {
        if (!keyWaiting()) {
            pause(kPollMilliseconds);
            continue;
        }
        timer.start(seconds * 1000u);
        if (applyKey(line)) {
            return true;
        }
    }
    return false;
}

// The event `number` counts from 1 in file order: its command, or null; and
// its name in `name`.
const char* findEvent(unsigned number, std::uint16_t* flags, const char** name) {
    if (number == 0) {
        return nullptr;
    }
    EventList& events = currentConfig->events;
    const char* command = events.stepCommand(SELECT_FIRST, flags);
    const Event* event = events.head();
    for (unsigned n = 1; command && n != number; ++n) {
        command = events.stepCommand(SELECT_NEXT, flags);
        event = event->next;
    }
    *name = command ? event->name : "";
    return command;
}

void printEventLine(int number, const char* description) {
    // A name or command may hold control bytes: shown escaped, as in the log.
    std::printf("%3d %s\n", number,
                holdsControls(description) ? escapeControls(description).c_str() : description);
    if (number % kEventsPerPage == 0) {
        std::printf("\nPress any key to continue\n\n");
        waitForKey(kPromptSeconds);
    }
}

}  // namespace

void printKeyHelp() {
    std::fputs("\n", stdout);
    std::fputs("ALT-E  Execute Specified Event Immediately\n", stdout);
    std::fputs("ALT-H  Show Help\n", stdout);
    std::fputs("ALT-R  Reload Configuration\n", stdout);
    std::fputs("ALT-S  Show All Configured Events\n", stdout);
    std::fputs("ALT-X  Exit\n", stdout);
    std::fputs("\n", stdout);
}

int timedScan(const char* format, unsigned seconds, ...) {
    // The echo goes straight to the terminal, so the prompt must be out first.
    std::fflush(stdout);
    TypedLine line;
    bool entered = typeLine(line, seconds);
    line.text[line.count] = '\0';
    if (!entered) {
        return -1;
    }
    std::va_list destinations;
    va_start(destinations, seconds);
    int converted = std::vsscanf(line.text, format, destinations);
    va_end(destinations);
    return converted;
}

int waitForKey(unsigned seconds) {
    std::fflush(stdout);
    IntervalTimer timer;
    timer.start(seconds * 1000u);
    while (!timer.expired() && !stopRequested()) {
        if (keyWaiting()) {
            int code = readKey();
            if (isExtendedPrefix(code)) {
                readKey();
            }
            return code;
        }
        pause(kPollMilliseconds);
    }
    return -1;
}

void executeEventByNumber() {
    std::printf("\nEvent # to Execute: ");
    unsigned number = 0;
    if (timedScan("%u", kPromptSeconds, &number) != 1) {
        std::printf("\n\n");
        return;
    }
    std::uint16_t flags = 0;
    const char* name = "";
    const char* command = findEvent(number, &flags, &name);
    if (!command) {
        std::printf("Event not found\n");
        std::printf("\n");
        return;
    }
    currentConfig->logger.logMessage(stdout, " Manually Activated Execution of Event %u", number);
    executeEventCommand(command, flags, EventOrigin{name, number, currentEventFile()});
    std::printf("\n");
}

void showHelp() {
    currentConfig->logger.logMessage(stdout, " Help Requested");
    printKeyHelp();
}

int reloadConfig(const char* eventPath) {
    // The load may wait half a minute for a lock on the file: what fell due
    // meanwhile runs late rather than not at all.
    const std::time_t asked = currentTime();
    // Logged through the configuration that is about to go, into its log file.
    currentConfig->logger.logMessage(stdout, " Reloading Cfg");
    const SearchPlace place = currentConfig->events.place();
    currentConfig.reset();
    currentConfig = std::make_unique<SchedulerConfig>();
    if (loadEventFile(*currentConfig, eventPath) != 0) {
        return -1;
    }
    currentConfig->events.continueSearch(place, asked);
    return 0;
}

void showEvents(std::time_t now) {
    currentConfig->logger.logMessage(stdout, " ShowEvents Requested");
    std::printf("\nConfigured Events\n\n");
    EventList& events = currentConfig->events;
    int number = 1;
    for (const char* line = events.describeEvent(SELECT_FIRST, now); line;
         line = events.describeEvent(SELECT_NEXT, now)) {
        printEventLine(number++, line);
    }
    std::printf("\nDone.\n\n");
}

void requestExit() {
    currentConfig->logger.logMessage(stdout, " Exit Requested");
    exitRequested = true;
}

}  // namespace tempolet
