// Loading: a missing file, files of the right shape, and broken files, which must be kept aside
// byte for byte and never overwritten.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PrefsTestSupport.h"
#include "platform/prefs/Prefs.h"

namespace Tarnivo {
namespace {

using Testing::HasLine;
using Testing::ReadAll;
using Testing::TempDir;
using Testing::WriteAll;
namespace fs = std::filesystem;

// Members are initialised in the order they are declared: path_ needs dir_, and corrupt_ needs
// path_, so they must not be reordered.
class PrefsLoad : public ::testing::Test {
  protected:
    TempDir dir_;
    std::string path_ = dir_.File("prefs.json");
    std::string corrupt_ = path_ + ".corrupt";
    LogCapture log_;
};

// A missing file counts as a successful load. The value set beforehand exists only in memory and
// must vanish, because Load replaces the store instead of merging into it.
TEST_F(PrefsLoad, MissingFileIsAnEmptyStoreAndClearsEarlierValues) {
    Prefs prefs(path_);
    prefs.SetInt("Coins", 9);
    EXPECT_TRUE(prefs.Load());
    EXPECT_FALSE(prefs.HasKey("Coins"));
    EXPECT_FALSE(fs::exists(path_)) << "loading must not create the file";
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(PrefsLoad, ConstructorDoesNotTouchTheDisk) {
    Prefs prefs(dir_.File("sub/prefs.json"));
    EXPECT_EQ(prefs.Path(), dir_.File("sub/prefs.json"));
    EXPECT_FALSE(fs::exists(dir_.File("sub")));
}

// Since -1 stands for absent, a case cannot expect a negative value.
struct AcceptedCase {
    const char* name;
    const char* text;
    int32_t coins;  // what "Coins" reads as an int, -1 when it must be absent
    float best;     // what "Best" reads as a float, -1 when it must be absent
};

// WithParamInterface is used instead of TestWithParam because PrefsLoad already derives from
// ::testing::Test, and a second copy of that base would be ambiguous.
class PrefsLoadAccepted : public PrefsLoad, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(PrefsLoadAccepted, Reads) {
    const auto& c = GetParam();
    WriteAll(path_, c.text);
    Prefs prefs(path_);
    ASSERT_TRUE(prefs.Load());
    if (c.coins < 0) {
        EXPECT_FALSE(prefs.HasKey("Coins"));
    } else {
        EXPECT_EQ(prefs.GetInt("Coins", -1), c.coins);
    }
    if (c.best < 0) {
        EXPECT_FALSE(prefs.HasKey("Best"));
    } else {
        // Compared exactly, so the text 250.7 has to come back as the same float as the literal
        // 250.7f.
        EXPECT_EQ(prefs.GetFloat("Best", -1), c.best);
    }
    EXPECT_EQ(ReadAll(path_), c.text) << "a good file is left as it is";
    EXPECT_FALSE(fs::exists(corrupt_));
}

// The accepted edges: both sections are optional, a float may be written as a whole number or with
// an exponent (2.5e2 is 250), -0 reads as the int 0, and 2147483647 is the largest 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PrefsLoadAccepted,
    ::testing::Values(
        AcceptedCase{"Full", R"({"version": 1, "ints": {"Coins": 3}, "floats": {"Best": 250.7}})",
                     3, 250.7f},
        AcceptedCase{"OnlyVersion", R"({"version": 1})", -1, -1},
        AcceptedCase{"EmptySections", R"({"version": 1, "ints": {}, "floats": {}})", -1, -1},
        AcceptedCase{"WholeNumberFloat", R"({"version": 1, "floats": {"Best": 250}})", -1, 250.0f},
        AcceptedCase{"ExponentFloat", R"({"version": 1, "floats": {"Best": 2.5e2}})", -1, 250.0f},
        AcceptedCase{"NegativeInt", R"({"version": 1, "ints": {"Coins": -0}})", 0, -1},
        AcceptedCase{"SurroundingWhitespace",
                     " \n{\"version\":1,\"ints\":{\"Coins\":2147483647}}\n\n", 2147483647, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is a borrowed pointer, so the long documents below are constants that outlive the
// tests.
struct BrokenCase {
    const char* name;
    const char* text;
};

// Deeper than any reader walks without overflowing its stack when the depth is not bounded.
const std::string kDeeplyNested = R"({"version": 1, "ints": {"Coins": )" +
                                  std::string(100000, '[') + std::string(100000, ']') + "}}";
// Named in the warning, which must stay a line and not become the whole file.
const std::string kHugeText =
    R"({"version": 1, "ints": {"Coins": ")" + std::string(1 << 20, 'x') + "\"}}";

class PrefsLoadBroken : public PrefsLoad, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(PrefsLoadBroken, IsMovedAsideWithAWarningAndTheStoreStartsEmpty) {
    const std::string original = GetParam().text;
    WriteAll(path_, original);
    Prefs prefs(path_);
    // Gives Load something to clear: a failed load must empty the store too, not keep what was
    // there before.
    prefs.SetInt("Coins", 5);

    // False reports the broken file, yet the object stays usable, as the save further down shows.
    EXPECT_FALSE(prefs.Load());

    EXPECT_FALSE(prefs.HasKey("Coins"));
    EXPECT_FALSE(prefs.HasKey("Best"));
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(ReadAll(corrupt_), original);
    EXPECT_TRUE(HasLine(log_, LogLevel::Warning, {path_, corrupt_})) << "warning names both paths";
    for (const auto& line : log_.Lines())
        EXPECT_LT(line.text.size(), 1000u) << "a line, not the file";

    // The next save starts a fresh file and leaves the kept copy alone.
    prefs.SetInt("Coins", 1);
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(ReadAll(corrupt_), original);
    // A second object reads the file from disk, so the check cannot be met by values still held in
    // memory.
    Prefs reloaded(path_);
    ASSERT_TRUE(reloaded.Load());
    EXPECT_EQ(reloaded.GetInt("Coins"), 1);
}

// Several cases sit just past a limit: 2147483648 and -2147483649 are one beyond the 32-bit int
// range, 1e39 fits a double but not a float, and 1e999 does not even fit a double. A key found in
// both sections is refused as well, because it would have two types.
INSTANTIATE_TEST_SUITE_P(
    Files, PrefsLoadBroken,
    ::testing::Values(
        BrokenCase{"Empty", ""}, BrokenCase{"Truncated", R"({"version": 1, "ints": {"Coi)"},
        BrokenCase{"NotJson", "Coins=3\n"}, BrokenCase{"BinaryGarbage", "\x01\xff\x00\x7f"},
        BrokenCase{"Array", "[1, 2, 3]"}, BrokenCase{"Number", "3"},
        BrokenCase{"NoVersion", R"({"ints": {"Coins": 3}})"},
        BrokenCase{"OtherVersion", R"({"version": 2, "ints": {"Coins": 3}})"},
        BrokenCase{"VersionAsText", R"({"version": "1"})"},
        BrokenCase{"UnknownMember", R"({"version": 1, "strings": {"Name": "x"}})"},
        BrokenCase{"IntsAsArray", R"({"version": 1, "ints": [3]})"},
        BrokenCase{"IntHoldsString", R"({"version": 1, "ints": {"Coins": "3"}})"},
        BrokenCase{"IntHoldsFraction", R"({"version": 1, "ints": {"Coins": 1.5}})"},
        BrokenCase{"IntHoldsBool", R"({"version": 1, "ints": {"Coins": true}})"},
        BrokenCase{"IntAboveRange", R"({"version": 1, "ints": {"Coins": 2147483648}})"},
        BrokenCase{"IntBelowRange", R"({"version": 1, "ints": {"Coins": -2147483649}})"},
        BrokenCase{"IntFarAboveRange", R"({"version": 1, "ints": {"Coins": 1e30}})"},
        BrokenCase{"FloatsAsNumber", R"({"version": 1, "floats": 250.7})"},
        BrokenCase{"FloatHoldsNull", R"({"version": 1, "floats": {"Best": null}})"},
        BrokenCase{"FloatHoldsOtherText", R"({"version": 1, "floats": {"Best": "fast"}})"},
        BrokenCase{"KeyOfBothTypes",
                   R"({"version": 1, "ints": {"Best": 1}, "floats": {"Best": 2.0}})"},
        BrokenCase{"NestedTooDeep", kDeeplyNested.c_str()},
        BrokenCase{"NumberBeyondDouble", R"({"version": 1, "ints": {"Coins": 1e999}})"},
        BrokenCase{"NumberBeyondFloat", R"({"version": 1, "floats": {"Best": 1e39}})"},
        BrokenCase{"HugeTextWhereANumberBelongs", kHugeText.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

// Only one copy is kept, under a fixed name, so the latest broken file takes the place of an
// earlier one.
TEST_F(PrefsLoad, BrokenFileReplacesAnOlderCorruptCopy) {
    WriteAll(corrupt_, "older broken file");
    WriteAll(path_, "newer broken file");
    Prefs prefs(path_);
    EXPECT_FALSE(prefs.Load());
    EXPECT_EQ(ReadAll(corrupt_), "newer broken file");
}

// While the broken file cannot be set aside, Save must refuse, because writing would destroy the
// only copy. Each Save tries the move again, so the same object recovers once the obstacle is
// gone, without another Load.
TEST_F(PrefsLoad, BrokenFileThatCannotBeMovedAsideIsNeverOverwritten) {
    // A non-empty folder in the way makes the rename fail, even for root.
    fs::create_directories(corrupt_ + "/in-the-way");
    WriteAll(path_, "{broken");
    Prefs prefs(path_);

    EXPECT_FALSE(prefs.Load());
    EXPECT_TRUE(HasLine(log_, LogLevel::Error, {path_, corrupt_}));

    prefs.SetInt("Coins", 1);
    // Cleared so that the error looked for next must come from Save and not from the earlier Load.
    log_.Clear();
    EXPECT_FALSE(prefs.Save());
    EXPECT_TRUE(HasLine(log_, LogLevel::Error, {path_, corrupt_}));
    EXPECT_EQ(ReadAll(path_), "{broken");
    // A refused save must not cost the player the value in memory.
    EXPECT_EQ(prefs.GetInt("Coins"), 1);

    // Once the way is clear, saving keeps the broken file aside first.
    fs::remove_all(corrupt_);
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(ReadAll(corrupt_), "{broken");
    Prefs reloaded(path_);
    ASSERT_TRUE(reloaded.Load());
    EXPECT_EQ(reloaded.GetInt("Coins"), 1);
}

// Unlike a broken file, one that cannot be read may be perfectly good, so it is neither moved
// aside nor replaced.
TEST_F(PrefsLoad, UnreadablePathIsReportedOnceLeftAloneAndNeverSavedOver) {
    // A folder where the file should be: it opens but cannot be read, like a file without read
    // permission (which root, who runs CI, could read anyway).
    fs::create_directories(path_ + "/records-inside");
    Prefs prefs(path_);
    prefs.SetInt("Coins", 1);
    EXPECT_FALSE(prefs.Load());
    EXPECT_FALSE(prefs.HasKey("Coins"));
    EXPECT_TRUE(HasLine(log_, LogLevel::Error, {path_}));
    EXPECT_NE(prefs.Problem().find(path_), std::string::npos) << prefs.Problem();

    // From here the log holds only what the saves add, which must be nothing, although each of
    // them fails.
    log_.Clear();
    for (int i = 0; i < 3; ++i) {
        prefs.SetInt("Coins", i);
        EXPECT_FALSE(prefs.Save());
    }
    EXPECT_TRUE(log_.Lines().empty()) << "said once at Load";
    EXPECT_TRUE(fs::is_directory(path_ + "/records-inside"));
    EXPECT_FALSE(fs::exists(corrupt_));
    EXPECT_EQ(prefs.GetInt("Coins"), 2) << "the values stay in memory";
}

// The part after ".tmp-" is taken as the id of the process that was saving. A file goes only if
// that process no longer runs; "backup" is not a number, so that file stays.
TEST_F(PrefsLoad, OnlyTempFilesOfProgramsThatAreGoneAreRemoved) {
    const std::string dead = path_ + ".tmp-99999999";  // above any pid Linux hands out
    const std::string live = path_ + ".tmp-1";         // pid 1 always runs
    const std::string other = path_ + ".tmp-backup";
    for (const auto& f : {dead, live, other}) WriteAll(f, "{");
    Prefs prefs(path_);
    // The clean-up happens in Load, and it runs even though there is no prefs.json to read.
    EXPECT_TRUE(prefs.Load());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace Tarnivo
