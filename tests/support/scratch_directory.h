#pragma once
// A fresh temporary directory for one test, removed with all it holds.

#include <initializer_list>
#include <string>

namespace tempolet {

// The texts joined as lines, each ended by a line feed: a small file.
std::string joinLines(std::initializer_list<std::string> texts);

class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `content` to `name`, replacing it; gives its path.
    std::string write(const std::string& name, const std::string& content) const;
    // The whole content of `name`; empty when it cannot be read.
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

  private:
    std::string path_;
};

}  // namespace tempolet
