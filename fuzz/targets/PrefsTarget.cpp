// The prefs file as it may be found on disk: any bytes. The target writes them to a file in a
// temporary folder of its own and loads them; what loaded is saved, loaded again and saved again.
// Both loads must hold the same values under every key the file named, and both saves the same
// bytes. The keys come from a streaming read of the input, so a deeply nested file cannot break
// the target itself.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "FuzzTargets.h"
#include "platform/prefs/Prefs.h"

namespace Tarnivo {

namespace {

namespace fs = std::filesystem;

// The folder is made once per process and removed at its end.
const fs::path& Folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tarnivo-fuzz-prefs-XXXXXX").string();
        FuzzCheck(::mkdtemp(pattern.data()) != nullptr, "a temporary folder for the prefs file");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Folder(), ec);
        });
        return fs::path(pattern);
    }();
    return folder;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FuzzCheck(static_cast<bool>(out), "the prefs file can be written");
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Collects the member names of every object one level down ("ints", "floats" and any other
// member): the keys a loaded store may hold. Builds no document, so any depth is safe.
class KeyCollector : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::set<std::string> keys;

    bool key(string_t& name) override {
        if (depth_ == 2) keys.insert(name);
        return true;
    }
    bool start_object(std::size_t) override { return ++depth_, true; }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return ++depth_, true; }
    bool end_array() override { return --depth_, true; }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    int depth_ = 0;
};

bool SameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;  // keeps -0 apart from 0
}

void CheckSameValues(const Prefs& a, const Prefs& b, const std::set<std::string>& keys) {
    constexpr std::int32_t kNoInt = 0x5eed1e55;
    constexpr float kNoFloat = -1234.5f;
    for (const std::string& key : keys) {
        FuzzCheck(a.HasKey(key) == b.HasKey(key), "a key survives save and load");
        FuzzCheck(a.GetInt(key, kNoInt) == b.GetInt(key, kNoInt), "an int survives save and load");
        FuzzCheck(SameFloat(a.GetFloat(key, kNoFloat), b.GetFloat(key, kNoFloat)),
                  "a float survives save and load");
    }
}

}  // namespace

int FuzzPrefs(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const fs::path path = Folder() / "prefs.json";
    std::error_code ec;
    fs::remove(fs::path(path.string() + ".corrupt"), ec);
    WriteFile(path, bytes);

    KeyCollector collector;
    nlohmann::json::sax_parse(bytes, &collector, nlohmann::json::input_format_t::json, false);

    Prefs first(path.string());
    const bool loaded = first.Load();
    FuzzCheck(loaded || !fs::exists(path), "a refused file is moved aside");
    FuzzCheck(first.Save(), "the loaded store saves");
    const std::string saved = ReadFile(path);

    Prefs second(path.string());
    FuzzCheck(second.Load(), "a saved file loads");
    CheckSameValues(first, second, collector.keys);
    FuzzCheck(second.Save(), "the reloaded store saves");
    FuzzCheck(ReadFile(path) == saved, "saving what was loaded writes the same bytes");

    // Every key of the saved file is one of the store's: the file holds nothing else.
    KeyCollector savedKeys;
    nlohmann::json::sax_parse(saved, &savedKeys);
    if (loaded) {
        FuzzCheck(std::includes(collector.keys.begin(), collector.keys.end(),
                                savedKeys.keys.begin(), savedKeys.keys.end()),
                  "the saved file names no key the loaded one did not");
    }
    CheckSameValues(first, second, savedKeys.keys);
    return 0;
}

}  // namespace Tarnivo
