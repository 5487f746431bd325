// Every kept fuzz input (the seed corpus and each crash found so far) fed once to its target's
// body in the ordinary build, so a fixed crash stays fixed without clang or libFuzzer. One test
// per file: a crash names the input that caused it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "platform/log/Log.h"

namespace Tarnivo {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = fs::path(TARNIVO_SOURCE_DIR) / "fuzz";
constexpr const char* kKinds[] = {"corpus", "regressions"};

struct KeptInput {
    std::string target;
    fs::path file;
    FuzzBody body = nullptr;
};

void PrintTo(const KeptInput& k, std::ostream* os) {
    *os << k.file.string();
}

const FuzzTarget* FindTarget(std::string_view name) {
    for (const FuzzTarget& t : FuzzTargets()) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

std::vector<KeptInput> KeptInputs() {
    std::vector<KeptInput> all;
    for (const char* kind : kKinds) {
        for (const FuzzTarget& t : FuzzTargets()) {
            const fs::path dir = kFuzzDir / kind / t.name;
            if (!fs::is_directory(dir)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(dir)) {
                if (entry.is_regular_file())
                    all.push_back({std::string(t.name), entry.path(), t.body});
            }
        }
    }
    return all;
}

std::string TestName(const ::testing::TestParamInfo<KeptInput>& info) {
    const fs::path relative = fs::relative(info.param.file, kFuzzDir);
    std::string name;
    for (char c : relative.string())
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return name;
}

class FuzzReplay : public ::testing::TestWithParam<KeptInput> {};

TEST_P(FuzzReplay, KeptInputRunsCleanly) {
    const KeptInput& input = GetParam();
    std::ifstream in(input.file, std::ios::binary);
    ASSERT_TRUE(in) << input.file;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // The readers warn about what they refuse; those lines say nothing in a test log. Each test
    // runs in a process of its own under CTest, so the console stays off.
    Log::SetConsole(false);
    EXPECT_EQ(input.body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzReplay, ::testing::ValuesIn(KeptInputs()), TestName);

// A folder named after no target would be skipped without a word: its crash would never replay.
TEST(FuzzInputs, EveryFolderNamesATargetAndEveryTargetHasSeeds) {
    for (const char* kind : kKinds) {
        const fs::path dir = kFuzzDir / kind;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_directory()) continue;
            EXPECT_NE(FindTarget(entry.path().filename().string()), nullptr)
                << entry.path() << " names no fuzz target";
        }
    }
    std::set<std::string> seeded;
    for (const KeptInput& k : KeptInputs()) {
        if (fs::relative(k.file, kFuzzDir).begin()->string() == "corpus") seeded.insert(k.target);
    }
    for (const FuzzTarget& t : FuzzTargets()) {
        EXPECT_TRUE(seeded.count(std::string(t.name))) << t.name << " has no seed corpus";
    }
}

}  // namespace
}  // namespace Tarnivo
