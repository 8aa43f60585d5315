#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "platform/child/command.h"
#include "platform/process.h"

namespace tempolet {
namespace {

// A child process on a terminal of its own; it reports through a pipe.
class TerminalChild {
  public:
    explicit TerminalChild(const std::function<void(int report)>& body) {
        if (pipe(report_) != 0)
            std::abort();
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            close(report_[0]);
            body(report_[1]);
            _exit(0);
        }
        close(report_[1]);
    }
    ~TerminalChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
        close(master_);
        close(report_[0]);
    }

    // Types `bytes` on the child's keyboard.
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The next report of the child, up to a line feed; empty after 5 s.
    std::string report() {
        std::string text;
        char c;
        pollfd watch{report_[0], POLLIN, 0};
        while (poll(&watch, 1, 5000) == 1 && read(report_[0], &c, 1) == 1 && c != '\n') {
            text += c;
        }
        return text;
    }
    // The terminal's settings as they are now.
    termios settings() const {
        termios now{};
        tcgetattr(master_, &now);
        return now;
    }
    // Waits for the child, at most 10 s: a child still waiting for keys then ends.
    int wait() {
        int status = 0;
        for (int waited = 0; waitpid(pid_, &status, WNOHANG) == 0; ++waited) {
            if (waited == 1000) {
                kill(pid_, SIGKILL);
            }
            usleep(10 * 1000);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int master_ = -1;
    int report_[2] = {-1, -1};
};

void say(int report, const std::string& text) {
    std::string line = text + "\n";
    (void)!write(report, line.data(), line.size());
}

bool canonical(const termios& settings) {
    return (settings.c_lflag & ICANON) != 0;
}
bool echoing(const termios& settings) {
    return (settings.c_lflag & ECHO) != 0;
}

bool atDefault(int signal) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

// The input and local modes of a terminal's settings, as a report.
std::string modesOf(const termios& settings) {
    return std::to_string(settings.c_iflag) + " " + std::to_string(settings.c_lflag);
}

// Opens the console, says so with the modes it found, waits for a key, then
// ends as `end` does.
void openThenEnd(int report, const std::function<void()>& end) {
    termios found{};
    tcgetattr(0, &found);
    consoleOpen();
    say(report, "open " + modesOf(found));
    readKey();
    end();
}

TEST(Console, TerminalIsRestoredOnEveryWayOut) {
    struct Case {
        const char* way;
        std::function<void()> end;
        int status;
    };
    const Case cases[] = {
        {"exit", [] { std::exit(0); }, 0},
        {"exitProcess", [] { exitProcess(4); }, 4},
        {"abort", [] { std::abort(); }, 128 + SIGABRT},
        {"SIGTERM with no handler", [] { raise(SIGTERM); }, 128 + SIGTERM},
        {"SIGSEGV", [] { raise(SIGSEGV); }, 128 + SIGSEGV},
    };
    for (const Case& c : cases) {
        if (c.status == 128 + SIGSEGV && !atDefault(SIGSEGV)) {
            continue;  // a sanitizer's handler owns it, and it is left alone
        }
        TerminalChild child([&](int report) { openThenEnd(report, c.end); });
        // Taken by the child before it opened the console, so never raw.
        const std::string found = child.report();
        ASSERT_EQ(found.substr(0, 5), "open ") << c.way;
        const std::string before = found.substr(5);
        termios during = child.settings();
        EXPECT_FALSE(canonical(during)) << c.way;
        EXPECT_FALSE(echoing(during)) << c.way;
        EXPECT_TRUE(during.c_lflag & ISIG) << c.way << ": signal keys must stay";
        EXPECT_TRUE(during.c_oflag & OPOST) << c.way << ": output processing must stay";
        child.type("x");
        EXPECT_EQ(child.wait(), c.status) << c.way;
        termios after = child.settings();
        EXPECT_TRUE(canonical(after)) << c.way;
        EXPECT_TRUE(echoing(after)) << c.way;
        EXPECT_EQ(modesOf(after), before) << c.way << ": not put back as it was found";
    }
}

TEST(Console, CommandGetsANormalTerminal) {
    TerminalChild child([](int report) {
        consoleOpen();
        int status = runCommandLine("stty -a | grep -q -- ' icanon'");
        termios after{};
        tcgetattr(0, &after);
        say(report, std::to_string(status) + (canonical(after) ? " canonical" : " raw"));
    });
    EXPECT_EQ(child.report(), "0 raw");
    EXPECT_EQ(child.wait(), 0);
}

// A process of a command's that takes the terminal for a group of its own,
// as an interactive shell does; it stays until killed when `stay` is set.
pid_t grabTerminal(bool stay) {
    pid_t grabber = fork();
    if (grabber == 0) {
        signal(SIGTTOU, SIG_IGN);
        setpgid(0, 0);
        tcsetpgrp(0, getpgrp());
        if (stay)
            pause();
        _exit(0);
    }
    while (tcgetpgrp(0) != grabber) {
        usleep(1000);
    }
    return grabber;
}

TEST(Console, AfterACommandTheForegroundIsTakenBackUnlessJobControlMovedIt) {
    // (continued meanwhile, who has the terminal after the resume)
    const std::pair<bool, const char*> cases[] = {{false, "ours raw"}, {true, "theirs"}};
    for (const auto& [continued, expected] : cases) {
        TerminalChild child([continued = continued](int report) {
            consoleOpen();
            consoleSuspend();
            pid_t grabber = grabTerminal(continued);
            if (continued) {
                kill(getpid(), SIGCONT);  // as after a stop and `bg`: the shell decides
            } else {
                waitpid(grabber, nullptr, 0);  // killed before it gave the terminal back
            }
            consoleResume();
            termios now{};
            tcgetattr(0, &now);
            bool ours = tcgetpgrp(0) == getpgrp();
            say(report, ours ? (canonical(now) ? "ours canonical" : "ours raw") : "theirs");
            if (continued)
                kill(grabber, SIGKILL);
        });
        EXPECT_EQ(child.report(), expected);
        EXPECT_EQ(child.wait(), 0);
    }
}

TEST(Console, KeyModeLeavesNoOutputFlowControl) {
    TerminalChild child([](int report) {
        consoleOpen();
        say(report, "open");
        readKey();
    });
    ASSERT_EQ(child.report(), "open");
    EXPECT_FALSE(child.settings().c_iflag & IXON) << "Ctrl-S would stop our output";
    child.type("x");
    EXPECT_EQ(child.wait(), 0);
}

// Reads `count` codes and reports them, comma-separated.
void reportCodes(int report, int count) {
    consoleOpen();
    say(report, "open");
    std::string codes;
    for (int i = 0; i < count; ++i) {
        codes += std::to_string(readKey()) + ",";
    }
    say(report, codes);
}

TEST(Console, KeysTypedOnATerminal) {
    TerminalChild child([](int report) { reportCodes(report, 8); });
    ASSERT_EQ(child.report(), "open");
    child.type("\x1b[A\x1bx\x7f\ra");
    child.type("\x1b");  // a lone ESC, then nothing
    EXPECT_EQ(child.report(), "224,72,0,45,8,13,97,27,");
    EXPECT_EQ(child.wait(), 0);
}

TEST(Console, EscapeThenLetterTypedByHand) {
    TerminalChild child([](int report) { reportCodes(report, 2); });
    ASSERT_EQ(child.report(), "open");
    child.type("\x1b");
    usleep(150 * 1000);
    child.type("x");
    EXPECT_EQ(child.report(), "0,45,");
}

TEST(Console, InputThatIsNoTerminal) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string bytes = "ab\x1b[B\r\x1b";
    ASSERT_EQ(write(input[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(input[1]);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        consoleOpen();
        std::string codes;
        while (keyWaiting()) {
            codes += std::to_string(readKey()) + ",";
            if (codes.size() > 100)
                break;
        }
        bool ended = !keyWaiting() && readKey() == -1 && !keyWaiting();
        _exit(codes == "97,98,224,80,13,27," && ended ? 0 : 1);
    }
    close(input[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        consoleOpen();
        _exit(!keyWaiting() && readKey() == -1 ? 0 : 1);
    }
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tempolet
