// Runs the real tarnivo program for the end-to-end tests: arguments in, exit code and output out,
// each run in a scratch folder of its own, with a time limit.
#pragma once

#include <string>
#include <vector>

namespace Tarnivo::Testing {

struct ProgramResult {
    int exitCode = -1;  // -1: did not exit in time (killed)
    std::string out, err;
};

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;

  private:
    std::string path_;
};

// Runs the program with `args` in `dir`, its user data folders pointed into `dir`.
ProgramResult RunTarnivo(const std::vector<std::string>& args, const ScratchDir& dir,
                         int timeoutSeconds = 120);

}  // namespace Tarnivo::Testing
