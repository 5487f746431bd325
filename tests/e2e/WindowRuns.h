// What the end-to-end runs that open a window share: an environment variable set (or removed) for
// one test, and the PNG screenshots such a run saves, decoded. Test scaffolding only: whether a
// picture is right is each test's own check.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Tarnivo::Testing {

struct Png {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* at(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

// Nothing when the file is missing or is not a PNG.
std::optional<Png> LoadPng(const std::string& path);

// Sets an environment variable (or removes it, for a null value) for one test, and puts it back
// after.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace Tarnivo::Testing
