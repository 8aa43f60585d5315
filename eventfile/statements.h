#pragma once
// The statements of the event file: each one's keyword and what it sets.

#include <span>

namespace tempolet {

struct SchedulerConfig;

enum class Statement { none, logFile, batchFile };

// One statement: `keyword` (compared without regard to ASCII letter case),
// which one it is, and how its one argument takes effect in a configuration.
struct StatementRow {
    const char* keyword;
    Statement statement;
    void (*apply)(SchedulerConfig& config, const char* argument);
};

// Every statement, in the order the messages name them.
std::span<const StatementRow> statementRows();

// The row whose keyword is `name`, or null (also for a null name).
const StatementRow* findStatement(const char* name);

// The keyword of `statement`; empty for Statement::none.
const char* statementKeyword(Statement statement);

}  // namespace tempolet
