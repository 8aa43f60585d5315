#pragma once
// A command line read against a program's table of options, as getopt_long
// reads one: `--name value` or `--name=value`, a one-letter `-x`, `--` ending
// the options. Where the programs differ on purpose (whether operands may
// stand among the options, long names shortened, letters grouped, how an
// unknown option is quoted), the rule is a setting. The reader hands back
// each option with its value; applying it is the program's.

#include <cstddef>
#include <span>
#include <string>

namespace tempolet {

// Whether an option takes a value: never, always (joined by "=" or the next
// word), or only when joined by "=".
enum class OptionValue { none, required, optional };

// How the reader knows one option.
struct OptionSpelling {
    const char* name;  // the long name, without "--"
    char letter = 0;   // the one-letter form, or 0
    OptionValue value = OptionValue::none;
    const char* valueName = nullptr;  // named when it is missing ("needs a value, N"), or null
};

// The rules that differ between programs.
struct OptionRules {
    // Operands may stand among the options; else the first operand ends them.
    bool operandsAmongOptions = false;
    // A long name may be shortened to any beginning that only one option has.
    bool shortenedNames = false;
    // Letters may be grouped (-hV), and a letter's value joined to it (-edir).
    bool groupedLetters = false;
    // An unknown option is quoted as its whole word ('--bogus=1', '-xh'); else
    // by its name ('--bogus', '-x').
    bool unknownAsWritten = false;
};

// One step of the reading.
struct OptionStep {
    enum Kind {
        option,   // `row` of the table, with `value` (null for none)
        operand,  // `value` is the operand
        end,      // no more: the words left, if any, are rest()
        problem,  // the problem is in one line in the reader's `problem`
    };
    Kind kind = end;
    std::size_t row = 0;
    const char* value = nullptr;
};

class OptionReader {
  public:
    // Reads `argv[1]` to `argv[argc - 1]` against `table`, which must outlive it.
    OptionReader(std::span<const OptionSpelling> table, const OptionRules& rules, int argc,
                 const char* const* argv);

    // The next option or operand, the end, or a problem ("unknown option
    // '--bogus'", "--next: needs a value, N", "--strict: takes no value",
    // "option '--e' is ambiguous: --export-systemd, --export-crontab"), put
    // in `problem`.
    OptionStep next(std::string& problem);

    // After the end: the words not read, null-terminated as argv is (with
    // operands ending the options, the first operand and all after it; past
    // `--`, all after it).
    const char* const* rest() const { return argv_ + index_; }

  private:
    OptionStep readLong(const char* word, std::string& problem);
    OptionStep readLetter(std::string& problem);
    OptionStep takeValue(std::size_t row, const std::string& shown, std::string& problem);
    bool findLong(const char* word, std::size_t length, std::size_t& row, std::string& problem);
    bool findLetter(char letter, std::size_t& row) const;
    OptionStep unknown(const std::string& name, std::string& problem) const;

    std::span<const OptionSpelling> table_;
    OptionRules rules_;
    int argc_;
    const char* const* argv_;
    int index_ = 1;                  // the word read next, or being read
    const char* letters_ = nullptr;  // within a group of letters: the next one
    bool optionsEnded_ = false;      // past `--`
};

// "--NAME: WHY": what is wrong with the value of the option `name`.
std::string optionProblem(const char* name, const std::string& why);

}  // namespace tempolet
