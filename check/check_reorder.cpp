#include "check/check_reorder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "check/analysis/complaints.h"
#include "check/analysis/cut_lines.h"
#include "check/analysis/safety.h"
#include "check/check_options.h"
#include "check/check_report.h"
#include "check/check_text.h"
#include "check/file_output.h"
#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/shared_file.h"
#include "support/control_text.h"
#include "support/shared_open.h"

namespace tempolet {
namespace {

constexpr const char* kProgram = "tempolet-check";
// The loader's reader takes at most this many characters in one read; the
// rest of a longer line is a line of its own to it.
constexpr std::size_t kReadLength = 511;
constexpr char kCtrlZ = 0x1a;
constexpr int kOpenRetries = 30;

// One read of the loader's reader: [start, end) of the file's bytes.
struct Piece {
    std::size_t start;
    std::size_t end;
    bool lineEnd;  // it ends with a LF
};

// The reads the loader's reader makes, in text mode: up to and including a
// LF, at most kReadLength characters, CR not counted; a Ctrl-Z ends the file,
// and so does a read that takes nothing. `tail` is where reading ended.
std::vector<Piece> readerPieces(std::string_view raw, std::size_t& tail) {
    std::vector<Piece> pieces;
    std::size_t i = 0;
    bool atEnd = false;
    while (!atEnd && i < raw.size()) {
        const std::size_t start = i;
        std::size_t count = 0;
        bool lineEnd = false;
        while (count < kReadLength && i < raw.size() && !lineEnd) {
            if (raw[i] == kCtrlZ) {
                atEnd = true;
                break;
            }
            const char c = raw[i++];
            count += c == '\r' ? 0 : 1;
            lineEnd = c == '\n';
        }
        if (count == 0) {
            i = start;
            break;
        }
        pieces.push_back({start, i, lineEnd});
    }
    tail = i;
    return pieces;
}

// Whether the reader delivers nothing for `piece`: it holds blanks, or a
// comment, or nothing before a NUL.
bool deliversNothing(std::string_view piece) {
    for (char c : piece) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return c == ';' || c == '\0';
        }
    }
    return true;
}

// CR is dropped by the reader wherever it stands; tabs and blanks before the
// text are skipped.
bool startsAnEvent(std::string_view piece) {
    const std::size_t first = piece.find_first_not_of(" \t\r");
    return first != std::string_view::npos && piece[first] == '"';
}

// A line of the file, its line end included, made of one read or more.
struct Line {
    std::size_t start;
    std::size_t end;
    bool lineEnd;
    enum class Kind { nothing, fixed, event } kind;
    std::uint16_t time;  // of the first event read from it
};

// Each reader piece's event time, -1 for none; false when the loaded events
// do not stand on pieces that begin as events do (the file changed).
bool eventTimes(std::string_view raw, const std::vector<Piece>& pieces, const CheckedFile& file,
                std::vector<int>& times) {
    times.assign(pieces.size(), -1);
    std::size_t index = 0;
    for (const Event* event = file.config->events.head(); event != nullptr;
         event = event->next, ++index) {
        const std::uint32_t number = file.eventLines.number(index);
        if (number == 0 || number > pieces.size()) {
            return false;
        }
        const Piece& piece = pieces[number - 1];
        // A line that a %NAME% value makes an event need not begin as one.
        if (!file.eventLines.expanded(index) &&
            !startsAnEvent(raw.substr(piece.start, piece.end - piece.start))) {
            return false;
        }
        times[number - 1] = event->timeOfDay;
    }
    return true;
}

// The pieces joined into the file's lines, each an event when an event was
// read from it, else a line the reader delivers nothing for, or another.
std::vector<Line> linesOf(std::string_view raw, const std::vector<Piece>& pieces,
                          const std::vector<int>& times) {
    std::vector<Line> lines;
    bool open = false;  // the last line goes on: its piece had no line end
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (!open) {
            lines.push_back({piece.start, piece.start, false, Line::Kind::nothing, 0});
        }
        Line& line = lines.back();
        line.end = piece.end;
        line.lineEnd = piece.lineEnd;
        if (line.kind != Line::Kind::event && times[i] >= 0) {
            line.kind = Line::Kind::event;
            line.time = static_cast<std::uint16_t>(times[i]);
        } else if (line.kind == Line::Kind::nothing &&
                   !deliversNothing(raw.substr(piece.start, piece.end - piece.start))) {
            line.kind = Line::Kind::fixed;
        }
        open = !piece.lineEnd;
    }
    return lines;
}

// A run of lines that moves or stays as one: an event with the comments and
// blank lines directly above it, or lines that keep their place.
struct Unit {
    std::size_t first;
    std::size_t last;  // lines, inclusive
    bool moves;
    std::uint16_t time;
};

// The units from the first event on; the lines above it stay whole.
std::vector<Unit> unitsOf(const std::vector<Line>& lines, std::size_t firstEvent) {
    std::vector<Unit> units;
    std::size_t pending = firstEvent;  // the first line above the next event still open
    for (std::size_t i = firstEvent; i < lines.size(); ++i) {
        switch (lines[i].kind) {
            case Line::Kind::nothing:
                break;
            case Line::Kind::event:
                units.push_back({pending, i, true, lines[i].time});
                pending = i + 1;
                break;
            case Line::Kind::fixed:
                units.push_back({pending, i, false, 0});
                pending = i + 1;
                break;
        }
    }
    if (pending < lines.size()) {
        units.push_back({pending, lines.size() - 1, false, 0});
    }
    return units;
}

// The moving units sorted by time, stably, in the places the moving ones held.
void sortMovingUnits(std::vector<Unit>& units) {
    std::vector<Unit> moving;
    for (const Unit& unit : units) {
        if (unit.moves) {
            moving.push_back(unit);
        }
    }
    std::stable_sort(moving.begin(), moving.end(),
                     [](const Unit& a, const Unit& b) { return a.time < b.time; });
    std::size_t next = 0;
    for (Unit& unit : units) {
        if (unit.moves) {
            unit = moving[next++];
        }
    }
}

// The line end of the file's first line that has one: CR LF or LF.
std::string_view lineEndOf(std::string_view raw, const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        if (line.lineEnd) {
            return line.end - line.start >= 2 && raw[line.end - 2] == '\r' ? "\r\n" : "\n";
        }
    }
    return "\n";
}

int readWhole(const char* path, std::string& raw) {
    std::FILE* stream =
        openSharedStream(path, "rb", SHARE_DENY_WRITE, kOpenRetries, ACCESS_REGULAR_ONLY);
    if (stream == nullptr) {
        return -1;
    }
    char block[64 * 1024];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0) {
        raw.append(block, got);
    }
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    return failed ? -1 : 0;
}

}  // namespace

bool reorderEventFile(std::string_view raw, const CheckedFile& file, std::string& ordered) {
    std::size_t tail = 0;
    const std::vector<Piece> pieces = readerPieces(raw, tail);
    std::vector<int> times;
    if (!eventTimes(raw, pieces, file, times)) {
        return false;
    }
    const std::vector<Line> lines = linesOf(raw, pieces, times);
    const auto firstEvent = std::find_if(lines.begin(), lines.end(), [](const Line& line) {
        return line.kind == Line::Kind::event;
    });
    if (firstEvent == lines.end()) {
        ordered.assign(raw);
        return true;
    }
    std::vector<Unit> units = unitsOf(lines, static_cast<std::size_t>(firstEvent - lines.begin()));
    sortMovingUnits(units);
    std::string text(raw.substr(0, firstEvent->start));
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Line& first = lines[units[i].first];
        const Line& last = lines[units[i].last];
        text.append(raw.substr(first.start, last.end - first.start));
        // Only the file's last line can lack a line end; moved up, it needs one.
        if (!last.lineEnd && i + 1 < units.size()) {
            text.append(lineEndOf(raw, lines));
        }
    }
    text.append(raw.substr(tail));
    ordered = std::move(text);
    return true;
}

namespace {

int changedWhileRead(const std::string& shown, std::FILE* err) {
    std::fprintf(err, "%s: %s changed while it was read; nothing was written\n", kProgram,
                 shown.c_str());
    return CHECK_CANNOT_OPEN;
}

// Why rewriteFile failed on `path`, right after it: what another user may
// have planted at the name given or at the real file's, or the system's reason.
std::string whyNotRewritten(const char* path) {
    const bool planted = openRefusedAsPlanted() != PlantedRefusal::none;
    const std::string system = lastErrorText();
    std::string real;
    for (const char* name : {path, resolvePath(path, real) == 0 ? real.c_str() : path}) {
        const std::string why =
            planted ? whyRefusedAsPlanted(name, ACCESS_REFUSE_PLANTED, quoted(escapeControls(name)))
                    : "";
        if (!why.empty()) {
            return why;
        }
    }
    return system;
}

// The file at `path` given the text `ordered` in place of `raw`. Gives 0 or
// an exit status, said on `err`.
int rewriteInPlace(const char* path, const std::string& shown, const std::string& raw,
                   const std::string& ordered, const FileStamp& stamp, std::FILE* err) {
    if (ordered == raw) {
        return 0;  // in order already: the file is left untouched
    }
    switch (rewriteFile(path, raw, ordered, stamp)) {
        case Rewrite::renamed:
        case Rewrite::inPlace:
            return 0;
        case Rewrite::changed:
            return changedWhileRead(shown, err);
        case Rewrite::locked:
            std::fprintf(err, "%s: %s stays locked by another program; nothing was written\n",
                         kProgram, shown.c_str());
            return CHECK_CANNOT_WRITE;
        default:
            std::fprintf(err, "%s: cannot rewrite %s: %s; it is as it was\n", kProgram,
                         shown.c_str(), whyNotRewritten(path).c_str());
            return CHECK_CANNOT_WRITE;
    }
}

// On a terminal the file is shown with its controls escaped (file_output.h).
int writeOrdered(const std::string& ordered, std::FILE* out, std::FILE* err) {
    if (!writeFileText(ordered, out, err,
                       "tempolet-check: standard output is a terminal, so the control characters "
                       "of the event file are shown escaped; the file keeps them: write it to a "
                       "file, or put it in order with -i, rather than copy it from here\n")) {
        std::fprintf(err, "%s: cannot write the reordered file: %s\n", kProgram, lastErrorText());
        return CHECK_CANNOT_WRITE;
    }
    return 0;
}

}  // namespace

int runReorder(const char* path, const char* shownPath, const CheckedFile& file, std::FILE* out,
               std::FILE* err, const FileStamp* inPlace) {
    const std::vector<LineReport> reports = complaintsOf(file);
    std::fputs(formatReports(withCutLineWarnings(reports, file)).c_str(), err);
    const std::string shown = escapeControls(shownPath);
    std::string raw;
    if (readWhole(path, raw) != 0) {
        std::fprintf(err, "%s: cannot open %s: %s\n", kProgram, shown.c_str(), lastErrorText());
        return CHECK_CANNOT_OPEN;
    }
    std::string ordered;
    if (!reorderEventFile(raw, file, ordered)) {
        return changedWhileRead(shown, err);
    }
    const int status = inPlace != nullptr ? rewriteInPlace(path, shown, raw, ordered, *inPlace, err)
                                          : writeOrdered(ordered, out, err);
    if (status != 0) {
        return status;
    }
    return reports.empty() ? CHECK_CLEAN : CHECK_REPORTED;
}

}  // namespace tempolet
