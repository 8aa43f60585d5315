#pragma once
// Streams that tests hand to code that writes to a FILE*, and read back.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tempolet {

// A temporary stream, removed with the object.
class CapturedStream {
  public:
    CapturedStream();
    ~CapturedStream();
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* stream() { return stream_; }
    // What was written since the last call.
    std::string take();

  private:
    std::FILE* stream_;
};

// A program's entry: its command line and its output and error streams in,
// its exit status out.
using ProgramEntry =
    std::function<int(int argc, const char* const* argv, std::FILE* out, std::FILE* err)>;

// Runs `entry` as the program `name` with `args` in this process; `out` and
// `err` receive what it wrote. Gives its exit status.
int runProgram(const ProgramEntry& entry, const char* name, std::vector<const char*> args,
               std::string& out, std::string& err);

}  // namespace tempolet
