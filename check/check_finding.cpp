/*
 * Joins the line prefix to the caller's words, so that callers pass only the bare complaint.
 */
#include "check/check_finding.h"

namespace tempolet {

LineReport warningAt(std::uint32_t line, const std::string& what, const std::string& fix) {
    if (line == 0) {
        return {0, "Warning: " + what, fix};
    }
    return {line, "Line " + std::to_string(line) + ", Warning: " + what, fix};
}

}  // namespace tempolet
