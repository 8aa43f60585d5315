#include "app/scheduler.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/key_codes.h"
#include "platform/shared_file.h"
#include "schedule/event_list.h"
#include "schedule/event_parser.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_commands.h"
#include "tests/support/fake_sleep.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_keys.h"

namespace tempolet {
namespace {

const char* const kBanner = "\nTempolet 1.03, event scheduler\n\n";
const char* const kHelp =
    "\nALT-E  Execute Specified Event Immediately\nALT-H  Show Help\n"
    "ALT-R  Reload Configuration\nALT-S  Show All Configured Events\nALT-X  Exit\n\n";

FakeClock* runningClock = nullptr;
std::uint32_t commandMilliseconds = 0;

// A command that prints what it was given and takes `commandMilliseconds`.
int printCommand(const char* line) {
    std::printf("ran %s\n", line);
    runningClock->advanceMilliseconds(commandMilliseconds);
    return 0;
}

struct SchedulerRun {
    int code;
    std::string console;
    long clockReads;  // of the calendar time, over the whole run
    int waits;
    bool flagLeft;  // the busy flag's file is still there
};

// What happens in the scheduler's process besides the keys, each given the
// event file's path: at each of its waits (its number, from 1, and its
// length), and at each command (after printCommand has run it).
struct ProcessEvents {
    std::function<void(const std::string& events, int wait, std::uint32_t milliseconds)> onWait;
    std::function<void(const std::string& events, const char* line)> onRun;
    bool ignoreReloadSignal = false;  // SIGUSR1 ignored from the start, as a parent may leave it
    bool showVariables = false;       // each command prints the variables it was given
    std::function<void(const std::string& events)> beforeStart;
};

// Runs the scheduler on the event file `text`, in a process of its own (it
// takes the stop signals and the console), with standard input from
// /dev/null, on the fake clock from the UTC time `start`, the fake sleep and
// the keys that `script` types.
SchedulerRun runInItsOwnProcess(const std::string& text, const char* start,
                                const std::function<void(ScriptedKeys&)>& script,
                                const ProcessEvents& events = {}) {
    ScratchDirectory dir;
    std::string eventPath = dir.write("events.cfg", text);
    std::string console = dir.file("console");
    ChildProcess scheduler([&](ChildProcess& self) {
        self.ready();
        dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
        dup2(open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), 1);
        if (events.ignoreReloadSignal) {
            signal(SIGUSR1, SIG_IGN);
        }
        ScopedTimeZone zone("UTC0");
        FakeClock clock(utcTime(start));
        runningClock = &clock;
        FakeSleep sleep(&clock);
        int waits = 0;
        if (events.onWait) {
            sleep.onWait([&](std::uint32_t milliseconds) {
                events.onWait(eventPath, ++waits, milliseconds);
            });
        }
        ScriptedKeys keys(clock);
        script(keys);
        FakeCommands commands;
        commands.onRun([&](const char* line) {
            const int status = printCommand(line);
            for (const std::string& variable : commands.variables().back()) {
                if (events.showVariables) {
                    std::printf("  %s\n", variable.c_str());
                }
            }
            if (events.onRun) {
                events.onRun(eventPath, line);
            }
            return status;
        });
        if (events.beforeStart) {
            events.beforeStart(eventPath);
        }
        char program[] = "tempolet";
        char* argv[] = {program, eventPath.data(), nullptr};
        const int code = runScheduler(2, argv);
        dir.write("counts", std::to_string(clock.reads()) + " " + std::to_string(sleep.waits()));
        return code;
    });
    int code = scheduler.wait();
    long clockReads = -1;
    int waits = -1;
    std::sscanf(dir.read("counts").c_str(), "%ld %d", &clockReads, &waits);
    const bool flagLeft = access(dir.file("events.BSY").c_str(), F_OK) == 0;
    return {code, dir.read("console"), clockReads, waits, flagLeft};
}

// The description lines of the events of `text`, in file order.
std::vector<std::string> descriptions(const std::string& text) {
    EventList list;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        parseEventLine(list, text.substr(start, end - start).c_str());
    }
    std::vector<std::string> lines;
    const std::time_t anyTime = 0;  // a description does not depend on it
    for (const char* line = list.describeEvent(SELECT_FIRST, anyTime); line;
         line = list.describeEvent(SELECT_NEXT, anyTime)) {
        lines.push_back(line);
    }
    return lines;
}

const std::string kTwoEvents = "\"E1\" All 18:00 \"echo one\" V\n\"E2\" All 18:30 \"echo two\" V\n";

// Each idle pass pauses half a second, then reads the waiting keys until one
// starts a command; any other key is used up and does nothing.
TEST(MainLoop, TheFiveKeysAndTheKeysThatDoNothing) {
    commandMilliseconds = 0;
    SchedulerRun run =
        runInItsOwnProcess(kTwoEvents, "2024-03-08 12:00:00", [](ScriptedKeys& keys) {
            keys.type("a\r1")
                .extended(KEY_PREFIX_CURSOR, SCAN_UP)
                .extended(KEY_PREFIX_ALT, SCAN_F1)
                .alt('q')
                .extended(KEY_PREFIX_ALT, 0)
                .extended(KEY_PREFIX_CURSOR, 0)
                .alt('h')
                .alt('s')
                .alt('e')
                .type("2\r")
                .alt('r')
                .alt('x');
        });
    const std::vector<std::string> events = descriptions(kTwoEvents);
    const auto next = [&](const char* time) {
        return "\n" + std::string(time) + " Next: " + events[0] + "\n";
    };
    std::string expected = kBanner;
    expected += "12:00:00 Begin, Tempolet 1.03\n" + next("12:00:00");
    expected += "12:00:00 Help Requested\n" + std::string(kHelp) + next("12:00:00");
    expected += "12:00:01 ShowEvents Requested\n\nConfigured Events\n\n";
    expected += "  1 " + events[0] + "\n  2 " + events[1] + "\n\nDone.\n\n" + next("12:00:01");
    expected += "\nEvent # to Execute: 2\r\n12:00:01 Manually Activated Execution of Event 2\n";
    expected += "12:00:01 Executing echo two\nran echo two\n\n" + next("12:00:01");
    expected += "12:00:02 Reloading Cfg\n" + next("12:00:02");
    expected += "12:00:02 Exit Requested\n" + next("12:00:02");
    expected += "12:00:02 End, Tempolet 1.03\n";
    EXPECT_EQ(run.console, expected);
    EXPECT_EQ(run.code, 1);
}

// A pass with nothing to do reads the clock once, and gives that time to the
// search: a longer idle stretch adds one reading for each pass it adds.
TEST(MainLoop, AnIdlePassReadsTheClockOnce) {
    commandMilliseconds = 0;
    const auto idleFor = [](std::uint32_t milliseconds) {
        return runInItsOwnProcess(kTwoEvents, "2024-03-08 12:00:00",
                                  [=](ScriptedKeys& keys) { keys.alt('x', milliseconds); });
    };
    const SchedulerRun shorter = idleFor(10000);
    const SchedulerRun longer = idleFor(30000);
    ASSERT_EQ(shorter.code, 1);
    ASSERT_EQ(longer.code, 1);
    ASSERT_GE(longer.waits - shorter.waits, 40) << "each idle pass pauses half a second";
    EXPECT_EQ(longer.clockReads - shorter.clockReads, longer.waits - shorter.waits);
}

// Endless input cannot hold up the loop: a pass reads 32 keys at most.
TEST(MainLoop, APassReadsABoundedNumberOfKeys) {
    commandMilliseconds = 0;
    SchedulerRun run =
        runInItsOwnProcess(kTwoEvents, "2024-03-08 12:00:00",
                           [](ScriptedKeys& keys) { keys.type(std::string(40, 'a')).alt('x'); });
    EXPECT_NE(run.console.find("\n12:00:00 Next: "), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("\n12:00:01 Exit Requested\n"), std::string::npos)
        << "the keys were not read over two passes:\n"
        << run.console;
    EXPECT_EQ(run.code, 1);
}

// Events due together run one per pass, each right after the one before
// (no pause after an event), with the keys typed meanwhile between them.
TEST(MainLoop, DueEventsRunBackToBackWithTheKeysBetween) {
    commandMilliseconds = 59700;  // A runs into the next minute's last 300 ms
    const std::string text = "\"A\" All 12:00 \"echo A\" V\n\"B\" All 12:00 \"echo B\" V\n";
    SchedulerRun run = runInItsOwnProcess(text, "2024-03-08 11:59:59", [](ScriptedKeys& keys) {
        keys.alt('h', 31000).alt('x', 300000 - 31000);
    });
    const std::vector<std::string> events = descriptions(text);
    const auto next = [&](const char* time, int event) {
        return "\n" + std::string(time) + " Next: " + events[event] + "\n";
    };
    std::string expected = kBanner;
    expected += "11:59:59 Begin, Tempolet 1.03\n" + next("11:59:59", 0);
    expected += "12:00:00 Executing echo A\nran echo A\n" + next("12:00:59", 1);
    expected += "12:00:59 Help Requested\n" + std::string(kHelp) + next("12:00:59", 1);
    expected += "12:00:59 Executing echo B\nran echo B\n" + next("12:01:59", 0);
    expected += "12:04:59 Exit Requested\n" + next("12:04:59", 0);
    expected += "12:04:59 End, Tempolet 1.03\n";
    EXPECT_EQ(run.console, expected);
    EXPECT_EQ(run.code, 1);
}

// The event file at `path` now holds `text`.
void rewrite(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

const std::string kEdited = "\"E3\" All 19:00 \"echo three\" V\n";

// SIGUSR1 reloads the event file as ALT-R does, with the same lines, at the
// start of the next pass; its handler only notes it, so a burst of them gives
// one reload and nothing else.
TEST(MainLoop, TheReloadSignalReloadsAsAltRDoes) {
    commandMilliseconds = 0;
    const std::vector<std::string> before = descriptions(kTwoEvents);
    const std::vector<std::string> after = descriptions(kEdited);
    for (int signals : {1, 200}) {
        ProcessEvents events;
        events.onWait = [=](const std::string& path, int wait, std::uint32_t) {
            if (wait == 2) {  // the pause that ends at 12:00:01
                rewrite(path, kEdited);
                for (int n = 0; n < signals; ++n) {
                    raise(SIGUSR1);
                }
            }
        };
        SchedulerRun run = runInItsOwnProcess(
            kTwoEvents, "2024-03-08 12:00:00", [](ScriptedKeys& keys) { keys.alt('x', 3000); },
            events);
        std::string expected = kBanner;
        expected += "12:00:00 Begin, Tempolet 1.03\n\n12:00:00 Next: " + before[0] + "\n";
        expected += "12:00:01 Reloading Cfg\n\n12:00:01 Next: " + after[0] + "\n";
        expected += "12:00:03 Exit Requested\n\n12:00:03 Next: " + after[0] + "\n";
        expected += "12:00:03 End, Tempolet 1.03\n";
        EXPECT_EQ(run.console, expected) << signals << " signals";
        EXPECT_EQ(run.code, 1);
    }
}

// A reload asked for while a command runs or a prompt waits comes after them,
// as a stop does.
TEST(MainLoop, TheReloadSignalWaitsForACommandAndForAPrompt) {
    commandMilliseconds = 0;
    const std::string noon = "\"E1\" All 12:00 \"echo one\" V\n\"E2\" All 18:30 \"echo two\" V\n";
    const std::vector<std::string> before = descriptions(noon);
    const std::string reloaded =
        "Reloading Cfg\n\n12:00:00 Next: " + descriptions(kEdited)[0] + "\n";
    ProcessEvents duringCommand;
    duringCommand.onRun = [&](const std::string& events, const char*) {
        rewrite(events, kEdited);
        raise(SIGUSR1);
    };
    SchedulerRun run = runInItsOwnProcess(
        noon, "2024-03-08 11:59:59", [](ScriptedKeys& keys) { keys.alt('x', 2000); },
        duringCommand);
    EXPECT_NE(run.console.find("12:00:00 Executing echo one\nran echo one\n\n12:00:00 Next: " +
                               before[1] + "\n12:00:00 " + reloaded),
              std::string::npos)
        << run.console;

    ProcessEvents duringPrompt;
    duringPrompt.onWait = [](const std::string& events, int, std::uint32_t milliseconds) {
        static bool sent = false;
        if (milliseconds == 20 && !sent) {  // a wait of the prompt's
            sent = true;
            rewrite(events, kEdited);
            raise(SIGUSR1);
        }
    };
    run = runInItsOwnProcess(
        noon, "2024-03-08 12:00:01",
        [](ScriptedKeys& keys) { keys.alt('e').type("2", 1000).type("\r", 1000).alt('x', 1000); },
        duringPrompt);
    EXPECT_NE(run.console.find("\nEvent # to Execute: 2\r\n12:00:03 Manually Activated Execution "
                               "of Event 2\n12:00:03 Executing echo two\nran echo two\n\n\n"
                               "12:00:03 Next: " +
                               before[1] + "\n12:00:03 Reloading Cfg\n"),
              std::string::npos)
        << run.console;
}

// "HH:MM:SS line" of each command line executed, in order.
std::vector<std::string> executions(const std::string& console) {
    std::vector<std::string> lines;
    const std::string word = " Executing ";
    for (std::size_t at = console.find(word); at != std::string::npos;
         at = console.find(word, at + 1)) {
        const std::size_t end = console.find('\n', at);
        lines.push_back(console.substr(at - 8, 8) + " " +
                        console.substr(at + word.size(), end - at - word.size()));
    }
    return lines;
}

// A reload, by SIGUSR1 or ALT-R, keeps the schedule's place: events due
// behind a command that hangs still run after it, and events that ran do not
// run again when an event is inserted above them.
TEST(MainLoop, AReloadKeepsTheSchedulesPlace) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;
        const char* reloadAt;  // UTC, on the fake clock from 11:59:59
        std::vector<std::string> executed;
    };
    const char* hangAB =
        "\"Hang\" All 12:00 \"echo hang\" V\n\"A\" All 12:00 \"echo a\" V\n"
        "\"B\" All 12:00 \"echo b\" V\n";
    const Case cases[] = {
        {"a reload asked while a command hangs",
         hangAB,
         hangAB,
         "2024-03-08 12:00:02",
         {"12:00:00 echo hang", "12:00:05 echo a", "12:00:05 echo b"}},
        {"an event inserted above two that ran",
         "\"A\" All 12:00 \"echo a\" V\n\"B\" All 12:00 \"echo b\" V\n",
         "\"C\" All 12:01 \"echo c\" V\n\"A\" All 12:00 \"echo a\" V\n\"B\" All 12:00 \"echo b\" "
         "V\n",
         "2024-03-08 12:00:30",
         {"12:00:00 echo a", "12:00:00 echo b", "12:01:00 echo c"}},
    };
    commandMilliseconds = 0;
    const std::time_t start = utcTime("2024-03-08 11:59:59");
    for (const Case& c : cases) {
        for (bool byKey : {false, true}) {
            const std::time_t reloadAt = utcTime(c.reloadAt);
            // The file is edited, and SIGUSR1 sent, at the first wait or
            // command from `reloadAt` on; the hang takes five seconds.
            ProcessEvents events;
            const auto edit = [&, byKey](const std::string& path) {
                static std::time_t done = 0;
                if (runningClock->now() >= reloadAt && done != reloadAt + byKey) {
                    done = reloadAt + byKey;
                    rewrite(path, c.after);
                    if (!byKey) {
                        raise(SIGUSR1);
                    }
                }
            };
            events.onWait = [&](const std::string& path, int, std::uint32_t) { edit(path); };
            events.onRun = [&](const std::string& path, const char* line) {
                if (std::string(line) == "echo hang") {
                    runningClock->advanceMilliseconds(2000);
                    edit(path);
                    runningClock->advanceMilliseconds(3000);
                }
            };
            const auto keysAfter = [&](std::time_t when) {
                return static_cast<std::uint32_t>((when - start) * 1000);
            };
            SchedulerRun run = runInItsOwnProcess(
                c.before, "2024-03-08 11:59:59",
                [&](ScriptedKeys& keys) {
                    std::uint32_t typed = 0;
                    if (byKey) {  // a second after the edit
                        typed = keysAfter(reloadAt + 1);
                        keys.alt('r', typed);
                    }
                    keys.alt('x', keysAfter(utcTime("2024-03-08 12:03:00")) - typed);
                },
                events);
            const char* how = byKey ? " by ALT-R" : " by SIGUSR1";
            EXPECT_EQ(executions(run.console), c.executed) << c.what << how << "\n" << run.console;
            EXPECT_NE(run.console.find("Reloading Cfg\n\n"), std::string::npos)
                << c.what << how << "\n"
                << run.console;
            EXPECT_EQ(run.code, 1);
        }
    }
}

// A reload that cannot open the event file ends the scheduler with code 2,
// the "Cannot Open" line its last, and lets go of the busy flag.
TEST(MainLoop, AReloadThatCannotOpenTheFileEndsInOrder) {
    commandMilliseconds = 0;
    for (bool byKey : {false, true}) {
        ProcessEvents events;
        events.onWait = [=](const std::string& path, int wait, std::uint32_t) {
            if (wait == 2) {
                std::remove(path.c_str());
                if (!byKey) {
                    raise(SIGUSR1);
                }
            }
        };
        SchedulerRun run = runInItsOwnProcess(
            kTwoEvents, "2024-03-08 12:00:00",
            [=](ScriptedKeys& keys) {
                if (byKey) {
                    keys.alt('r', 1500);
                }
                keys.alt('x', 3000);
            },
            events);
        const std::string tail = "12:00:01 Reloading Cfg\n12:00:01 Cannot Open ";
        const std::size_t at = run.console.find("Reloading Cfg");
        ASSERT_NE(at, std::string::npos) << run.console;
        const std::string after = run.console.substr(at - 9);
        EXPECT_EQ(after.substr(0, tail.size()), tail) << run.console;
        EXPECT_EQ(after.find('\n', tail.size()), after.size() - 1) << "a line after Cannot Open";
        EXPECT_EQ(after.substr(after.size() - 12), "/events.cfg\n");
        EXPECT_EQ(run.code, 2);
        EXPECT_FALSE(run.flagLeft) << (byKey ? "ALT-R" : "SIGUSR1");
    }
}

// Each command learns its event's name, number, file and due moment; one run
// by ALT-E has no due moment.
TEST(MainLoop, CommandsAreToldTheirEvent) {
    commandMilliseconds = 0;
    ProcessEvents events;
    events.showVariables = true;
    const std::string text = "\"E1\" All 12:00 \"echo one\" V\n\"Second one\" All 12:00 x\n";
    SchedulerRun run = runInItsOwnProcess(
        text, "2024-03-08 11:59:59",
        [](ScriptedKeys& keys) { keys.alt('e', 3000).type("2\r").alt('x', 1000); }, events);
    const std::string path = run.console.substr(
        run.console.find("TEMPOLET_EVENT_FILE=") + 20,
        run.console.find("events.cfg") + 10 - run.console.find("TEMPOLET_EVENT_FILE=") - 20);
    ASSERT_EQ(path.front(), '/') << run.console;
    const std::string expected[] = {
        "Executing echo one\nran echo one\n  TEMPOLET_EVENT_NAME=E1\n  TEMPOLET_EVENT_NUMBER=1\n"
        "  TEMPOLET_EVENT_FILE=" +
            path + "\n  TEMPOLET_EVENT_DUE=2024-03-08T12:00:00+0000\n",
        "Executing  x\nran  x\n  TEMPOLET_EVENT_NAME=Second one\n  TEMPOLET_EVENT_NUMBER=2\n"
        "  TEMPOLET_EVENT_FILE=" +
            path + "\n  TEMPOLET_EVENT_DUE=2024-03-08T12:00:00+0000\n",
        "Manually Activated Execution of Event 2\n12:00:02 Executing  x\nran  x\n"
        "  TEMPOLET_EVENT_NAME=Second one\n  TEMPOLET_EVENT_NUMBER=2\n  TEMPOLET_EVENT_FILE=" +
            path + "\n  TEMPOLET_EVENT_DUE=\n",
    };
    for (const std::string& shown : expected) {
        EXPECT_NE(run.console.find(shown), std::string::npos) << shown << "\nin\n" << run.console;
    }
}

// Another open's lock on the event file, in the scheduler's process: the
// loads wait for it as for another program's.
int eventFileLock = -1;

void lockEventFile(const std::string& events) {
    eventFileLock = openSharedFile(events.c_str(), ACCESS_READ_ONLY, SHARE_DENY_READ_WRITE, 0);
}

// At a wait from `when` on, the lock goes.
void unlockFrom(const char* when) {
    if (eventFileLock != -1 && runningClock->now() >= utcTime(when)) {
        closeHandle(eventFileLock);
        eventFileLock = -1;
    }
}

// An event due while a load waits for a lock on the event file runs late,
// at the start and at a reload: the list is placed from the moment the load
// began, not from its end.
TEST(MainLoop, AnEventDueWhileALoadWaitsForALockRunsLate) {
    commandMilliseconds = 0;
    const std::string noon = "\"E1\" All 12:00 \"echo one\" V\n";
    ProcessEvents atStart;
    atStart.beforeStart = lockEventFile;
    atStart.onWait = [](const std::string&, int, std::uint32_t) {
        unlockFrom("2024-03-08 12:00:10");
    };
    SchedulerRun run = runInItsOwnProcess(
        noon, "2024-03-08 11:59:50", [](ScriptedKeys& keys) { keys.alt('x', 40000); }, atStart);
    EXPECT_NE(run.console.find("12:00:10 Begin, Tempolet 1.03\n\n12:00:10 Next: " +
                               descriptions(noon)[0] + "\n12:00:10 Executing echo one\n"),
              std::string::npos)
        << run.console;

    ProcessEvents atReload;
    atReload.onWait = [](const std::string& events, int, std::uint32_t) {
        if (runningClock->now() == utcTime("2024-03-08 11:59:52") && eventFileLock == -1) {
            lockEventFile(events);
            raise(SIGUSR1);
        }
        unlockFrom("2024-03-08 12:00:05");
    };
    run = runInItsOwnProcess(
        noon, "2024-03-08 11:59:50", [](ScriptedKeys& keys) { keys.alt('x', 40000); }, atReload);
    EXPECT_NE(run.console.find("11:59:52 Reloading Cfg\n\n12:00:05 Next: " + descriptions(noon)[0] +
                               "\n12:00:05 Executing echo one\n"),
              std::string::npos)
        << run.console;
}

// A SIGUSR1 that was ignored when the scheduler started stays ignored.
TEST(MainLoop, AReloadSignalIgnoredAtStartStaysIgnored) {
    commandMilliseconds = 0;
    ProcessEvents events;
    events.ignoreReloadSignal = true;
    events.onWait = [](const std::string&, int wait, std::uint32_t) {
        if (wait == 2) {
            raise(SIGUSR1);
        }
    };
    SchedulerRun run = runInItsOwnProcess(
        kTwoEvents, "2024-03-08 12:00:00", [](ScriptedKeys& keys) { keys.alt('x', 3000); }, events);
    EXPECT_EQ(run.console.find("Reloading Cfg"), std::string::npos) << run.console;
    EXPECT_EQ(run.code, 1);
}

}  // namespace
}  // namespace tempolet
