/*
 * Gives a test its own directory, made under the system's temporary path and deleted with the
 * object, plus whole-file helpers that take names relative to it.
 */
#include "tests/support/scratch_directory.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tempolet {

std::string joinLines(std::initializer_list<std::string> texts) {
    std::string joined;
    for (const std::string& text : texts) {
        joined += text + "\n";
    }
    return joined;
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tempolet-XXXXXX").string();
    // mkdtemp() replaces the six X's in place, so the buffer must be writable and holds the real
    // path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // With an error code, remove_all() does not throw filesystem errors out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::write(const std::string& name, const std::string& content) const {
    std::string where = file(name);
    std::ofstream out(where, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream closes on return, before the caller can use the path.
    return where;
}

std::string ScratchDirectory::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool ScratchDirectory::exists(const std::string& name) const {
    return std::filesystem::exists(file(name));
}

}  // namespace tempolet
