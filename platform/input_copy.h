#pragma once
// Standard input kept in a file, for a reader that takes the path of a
// regular file.

#include <cstddef>
#include <string>

namespace tempolet {

// A private file (mode 0600) in the temporary directory ($TMPDIR, else /tmp)
// that holds everything read from standard input; deleted with the object,
// and also when a signal from outside ends the process meanwhile (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
// SIGXFSZ; the process then ends as that signal would have ended it). One copy
// at a time.
class StandardInputCopy {
  public:
    // The most that is kept: no event file comes near it, and endless input
    // (/dev/zero) must not fill the temporary directory.
    static constexpr std::size_t kLimit = std::size_t{64} << 20;

    StandardInputCopy() = default;
    ~StandardInputCopy();
    StandardInputCopy(const StandardInputCopy&) = delete;
    StandardInputCopy& operator=(const StandardInputCopy&) = delete;

    // Reads standard input to its end into the file. Gives 0, or -1 (then no
    // file is left; tooLong() tells input beyond kLimit).
    int make();

    // The file's path; empty until make() has succeeded.
    const char* path() const { return path_.c_str(); }
    // Whether make() failed because standard input held more than kLimit.
    bool tooLong() const { return tooLong_; }

  private:
    std::string path_;
    bool tooLong_ = false;
};

}  // namespace tempolet
