/*
 * Collects what code writes to a FILE* in a temporary file and gives it back as text, also for a
 * whole program run in this process.
 */
#include "tests/support/captured_stream.h"

namespace tempolet {

CapturedStream::CapturedStream() : stream_(std::tmpfile()) {}

CapturedStream::~CapturedStream() {
    std::fclose(stream_);
}

std::string CapturedStream::take() {
    std::fflush(stream_);
    std::string text;
    std::rewind(stream_);
    for (int c = std::fgetc(stream_); c != EOF; c = std::fgetc(stream_)) {
        text += static_cast<char>(c);
    }
    std::fclose(stream_);
    // A new file makes the next take() start empty; pointers from an earlier stream() call are
    // closed by now.
    stream_ = std::tmpfile();
    return text;
}

int runProgram(const ProgramEntry& entry, const char* name, std::vector<const char*> args,
               std::string& out, std::string& err) {
    // The name becomes argv[0] and counts in argc.
    args.insert(args.begin(), name);
    CapturedStream output;
    CapturedStream errors;
    const int status =
        entry(static_cast<int>(args.size()), args.data(), output.stream(), errors.stream());
    out = output.take();
    err = errors.take();
    return status;
}

}  // namespace tempolet
