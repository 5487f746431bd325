// Helpers for the preferences tests: a scratch folder that is removed afterwards, whole-file
// reads and writes, and a search of captured log lines. Test-only; no production code uses it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/log/Log.h"
#include "platform/prefs/Prefs.h"

namespace Tarnivo::Testing {

// A fresh folder under the system temp folder, removed with everything in it on destruction.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnivo-prefs-XXXXXX");
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(std::string_view name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Saves the store and loads a second one from its file.
inline Prefs SaveAndReload(Prefs& prefs) {
    EXPECT_TRUE(prefs.Save());
    Prefs loaded(prefs.Path());
    EXPECT_TRUE(loaded.Load());
    return loaded;
}

// True when some captured line of this level contains every one of the parts.
inline bool HasLine(const LogCapture& log, LogLevel level,
                    std::initializer_list<std::string_view> parts) {
    for (const auto& line : log.Lines()) {
        if (line.level != level) continue;
        bool all = true;
        for (auto part : parts) all = all && line.text.find(part) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// Names of the entries of a folder, sorted, joined by spaces (for readable failures).
inline std::string Listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    std::ostringstream out;
    for (const auto& n : names) out << n << ' ';
    return out.str();
}

}  // namespace Tarnivo::Testing
