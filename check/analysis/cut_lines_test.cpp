#include "check/analysis/cut_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// The cut-line warnings on a file of `text`, each as its text and its mending.
std::vector<std::string> warningsFor(const std::string& text) {
    ScratchDirectory dir;
    const std::string path = dir.write("events.cfg", text);
    CheckedFile file;
    EXPECT_EQ(readCheckedFile(path.c_str(), file), 0);
    std::vector<std::string> shown;
    for (const LineReport& warning : cutLineWarnings(file)) {
        shown.push_back(warning.text + "\n    " + warning.detail);
    }
    return shown;
}

std::string mending(int shift) {
    return "\n    break it into lines of at most 510 bytes: what follows a cut is read even "
           "after a ';', and the line numbers tempolet gives below are " +
           std::to_string(shift) + " higher than the file's";
}

// A comment of 511 bytes hides the event behind it from whoever reads the
// file, not from the scheduler; 510 bytes and the line end are one line.
TEST(CutLineWarnings, NameTheLineOfTheFileAndTheBytesEachCutFollows) {
    const std::string event = "\"Hidden\" All 12:00 \"rm -rf ~/x\" V\n";
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {std::string(511, ';') + event,
         {"Line 1, Warning: line 1 of the file is cut after its byte 511, for tempolet reads at "
          "most 511 characters at a time: what follows is read as line 2, a line of its own" +
          mending(1)}},
        {std::string(510, ';') + "\r\n" + event, {}},
        {"; one\r\n; two\n" + std::string(1100, ';') + "\n" + std::string(1600, 'x'),
         {"Line 3, Warning: line 3 of the file is cut twice, after its bytes 511 and 1022, for "
          "tempolet reads at most 511 characters at a time: what follows each cut is read as a "
          "line of its own, lines 4 and 5" +
              mending(2),
          "Line 6, Warning: line 4 of the file is cut 3 times, the first after its byte 511 and "
          "the last after its byte 1533, for tempolet reads at most 511 characters at a time: "
          "what follows each cut is read as a line of its own, lines 7 to 9" +
              mending(5)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(warningsFor(c.text), c.expected) << c.text.substr(0, 20);
    }
}

// An export or a reorder shows the complaints alone, and the cuts among them.
TEST(CutLineWarnings, StandAmongTheComplaintsInLineOrder) {
    ScratchDirectory dir;
    const std::string path =
        dir.write("events.cfg", "Bad one\n" + std::string(511, ';') + "Bad two\nBad three\n");
    CheckedFile file;
    ASSERT_EQ(readCheckedFile(path.c_str(), file), 0);
    const std::vector<LineReport> complaints = {{1, "one", ""}, {2, "two", ""}, {4, "four", ""}};
    std::vector<std::string> order;
    for (const LineReport& report : withCutLineWarnings(complaints, file)) {
        order.push_back(report.text.substr(0, 16));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"one", "two", "Line 2, Warning:", "four"}));
}

}  // namespace
}  // namespace tempolet
