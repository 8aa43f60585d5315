#pragma once
// Standard input kept in a file, for a reader that takes the path of a
// regular file.

#include <string>

namespace tempolet {

// A private file (mode 0600) in the temporary directory ($TMPDIR, else /tmp)
// that holds everything read from standard input; deleted with the object.
class StandardInputCopy {
  public:
    StandardInputCopy() = default;
    ~StandardInputCopy();
    StandardInputCopy(const StandardInputCopy&) = delete;
    StandardInputCopy& operator=(const StandardInputCopy&) = delete;

    // Reads standard input to its end into the file. Gives 0, or -1 (then no
    // file is left).
    int make();

    // The file's path; empty until make() has succeeded.
    const char* path() const { return path_.c_str(); }

  private:
    std::string path_;
};

}  // namespace tempolet
