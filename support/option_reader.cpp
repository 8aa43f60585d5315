/*
 * Turns argv into one step per call of next(), which sorts a word into operand, long option or
 * letters and hands options to readLong or readLetter. Those find the table row and take a value
 * from the word itself or, through takeValue, from the word after it. Between calls the place is
 * kept in index_, which is past an option word once its reading begins, and in letters_, non-null
 * only while a group has letters left. Values and operands point into argv rather than being
 * copied, so argv must outlive their use.
 */
#include "support/option_reader.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace tempolet {
namespace {

OptionStep optionStep(std::size_t row, const char* value) {
    return {OptionStep::option, row, value};
}

OptionStep problemStep(std::string& problem, std::string text) {
    problem = std::move(text);
    return {OptionStep::problem, 0, nullptr};
}

// A word that is an operand, not an option: no dash, or the dash alone.
bool isOperand(const char* word) {
    return word[0] != '-' || word[1] == '\0';
}

}  // namespace

OptionReader::OptionReader(std::span<const OptionSpelling> table, const OptionRules& rules,
                           int argc, const char* const* argv)
    : table_(table), rules_(rules), argc_(argc), argv_(argv) {}

OptionStep OptionReader::next(std::string& problem) {
    // A group begun by an earlier call is finished before another word is looked at.
    if (letters_ != nullptr) {
        return readLetter(problem);
    }
    while (index_ < argc_) {
        const char* word = argv_[index_];
        if (optionsEnded_ || isOperand(word)) {
            // Leaving index_ on the operand makes rest() begin with it, and a further call gives
            // the end again.
            if (!rules_.operandsAmongOptions) {
                break;
            }
            ++index_;
            return {OptionStep::operand, 0, word};
        }
        // Moved on before the word is parsed: takeValue expects the value at index_, and
        // readLetter finds its own word at index_ - 1.
        ++index_;
        if (std::strcmp(word, "--") == 0) {
            if (!rules_.operandsAmongOptions) {
                break;
            }
            // From here on even `-x` or a second `--` comes back as an operand.
            optionsEnded_ = true;
            continue;
        }
        if (word[1] == '-') {
            return readLong(word, problem);
        }
        letters_ = word + 1;
        return readLetter(problem);
    }
    return {OptionStep::end, 0, nullptr};
}

// --name, --name=value or --name value.
OptionStep OptionReader::readLong(const char* word, std::string& problem) {
    const char* name = word + 2;
    const char* equals = std::strchr(name, '=');
    // The name stops before the first '=': `--next=3` has the name "next", length 4, and the value
    // "3".
    const std::size_t length =
        equals != nullptr ? static_cast<std::size_t>(equals - name) : std::strlen(name);
    std::size_t row = 0;
    if (!findLong(word, length, row, problem)) {
        return {OptionStep::problem, 0, nullptr};
    }
    const OptionSpelling& option = table_[row];
    // Built from the table's name, so a shortened option is reported by its full one.
    const std::string shown = std::string("--") + option.name;
    if (option.value == OptionValue::none) {
        return equals != nullptr ? problemStep(problem, shown + ": takes no value")
                                 : optionStep(row, nullptr);
    }
    // `--name=` gives an empty value, not null. An optional value that is not joined gives null,
    // and the following word stays to be read on its own.
    if (equals != nullptr || option.value == OptionValue::optional) {
        return optionStep(row, equals != nullptr ? equals + 1 : nullptr);
    }
    return takeValue(row, shown, problem);
}

// The next letter of a group (or the word's one letter); one with a value
// takes the rest of the group, or the next word.
OptionStep OptionReader::readLetter(std::string& problem) {
    const char* word = argv_[index_ - 1];
    const char letter = *letters_;
    const char* after = letters_ + 1;
    // Set before the lookup, so in a group -hV the next call reads V even when h is unknown.
    letters_ = rules_.groupedLetters && *after != '\0' ? after : nullptr;
    std::size_t row = 0;
    // Without grouping, -hV is unknown as a whole, even if the table has h.
    if ((!rules_.groupedLetters && *after != '\0') || !findLetter(letter, row)) {
        // Letters read one word each: the word is the option's name.
        const bool whole = rules_.unknownAsWritten || !rules_.groupedLetters;
        return unknown(whole ? std::string(word) : std::string("-") + letter, problem);
    }
    const OptionSpelling& option = table_[row];
    if (option.value == OptionValue::none) {
        return optionStep(row, nullptr);
    }
    // The value uses up the group: from -edir comes e with "dir", and without this reset the next
    // call would read d as an option.
    letters_ = nullptr;
    if (*after != '\0' || option.value == OptionValue::optional) {
        return optionStep(row, *after != '\0' ? after : nullptr);
    }
    return takeValue(row, std::string("-") + letter, problem);
}

OptionStep OptionReader::takeValue(std::size_t row, const std::string& shown,
                                   std::string& problem) {
    if (index_ >= argc_) {
        const char* valueName = table_[row].valueName;
        return problemStep(problem,
                           shown + ": needs a value" +
                               (valueName != nullptr ? std::string(", ") + valueName : ""));
    }
    // The word is taken whatever it looks like, so `-5` or `--` can be a value.
    return optionStep(row, argv_[index_++]);
}

// An exact name, else (when names may be shortened) the one option whose name
// begins with it.
bool OptionReader::findLong(const char* word, std::size_t length, std::size_t& row,
                            std::string& problem) {
    const std::string_view name(word + 2, length);
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < table_.size(); ++i) {
        // An exact name wins at once, even when earlier rows already matched as longer names that
        // begin with it.
        if (name == table_[i].name) {
            row = i;
            return true;
        }
        // The name in `--=x` is empty and would begin every name in the table, hence the test for
        // it.
        if (rules_.shortenedNames && !name.empty() &&
            std::string_view(table_[i].name).starts_with(name)) {
            matches.push_back(i);
        }
    }
    if (matches.size() == 1) {
        row = matches.front();
        return true;
    }
    if (matches.empty()) {
        // Called for the text it puts in `problem`; its step is dropped, since readLong makes its
        // own.
        unknown(rules_.unknownAsWritten ? std::string(word) : "--" + std::string(name), problem);
        return false;
    }
    std::string names;
    for (std::size_t match : matches) {
        names += std::string(names.empty() ? "" : ", ") + "--" + table_[match].name;
    }
    problem = "option '--" + std::string(name) + "' is ambiguous: " + names;
    return false;
}

// Rows without a letter hold 0 and cannot match, because readLetter is never started on a
// terminating zero.
bool OptionReader::findLetter(char letter, std::size_t& row) const {
    for (std::size_t i = 0; i < table_.size(); ++i) {
        if (table_[i].letter == letter) {
            row = i;
            return true;
        }
    }
    return false;
}

OptionStep OptionReader::unknown(const std::string& name, std::string& problem) const {
    return problemStep(problem, "unknown option '" + name + "'");
}

std::string optionProblem(const char* name, const std::string& why) {
    return std::string("--") + name + ": " + why;
}

}  // namespace tempolet
