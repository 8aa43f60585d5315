/*
 * One constant table ties each keyword to the function that stores its argument in a
 * SchedulerConfig; lookups by name or by enum value scan it, and the caller runs the row's apply
 * itself.
 */
#include "eventfile/statements.h"

#include "eventfile/scheduler_config.h"
#include "support/ascii_case.h"
#include "support/bounded_copy.h"

namespace tempolet {
namespace {

// The log file keeps the loader's flags; only its path and tag are set.
void applyLogFile(SchedulerConfig& config, const char* path) {
    config.logger.configure(path, "TPLT", 0);
}

void applyBatchFile(SchedulerConfig& config, const char* path) {
    BoundedCopy(config.batchFilePath, path, sizeof config.batchFilePath);
}

// A new statement needs its enum value and a row here; both lookups then find it without further
// change.
constexpr StatementRow kStatements[] = {
    {"LogFile", Statement::logFile, applyLogFile},
    {"BatchFile", Statement::batchFile, applyBatchFile},
};

}  // namespace

std::span<const StatementRow> statementRows() {
    return kStatements;
}

const StatementRow* findStatement(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const StatementRow& row : kStatements) {
        if (equalsIgnoringCase(name, row.keyword)) {
            // Points into the static table, so it stays valid and is not freed.
            return &row;
        }
    }
    return nullptr;
}

const char* statementKeyword(Statement statement) {
    for (const StatementRow& row : kStatements) {
        if (row.statement == statement) {
            return row.keyword;
        }
    }
    // Reached for Statement::none, which has no row.
    return "";
}

}  // namespace tempolet
