/*
 * Checks that rides written to disk come back unchanged, and that damaged files, unusable folders
 * and malformed times end in a message the caller can show. The disk tests build rides with
 * MadeRide, pass them through Save into a RideScratch folder of their own, and compare what List
 * or Load returns. Two parameter tables feed the broken-file and default-folder tests, one run for
 * each row. The tests share only constants, apart from the default-folder test, which changes the
 * process environment and puts it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "rides/RideStore.h"
#include "rides/RideTestSupport.h"

namespace Tarnivo::Testing {
namespace {

constexpr int64_t kStart = 1798146000;  // 2026-12-24T21:00:00Z

// Stops right after the "samples" key, so whatever is appended must supply the array and the
// closing brace. It has to stay above kGoodStart, which copies it during initialisation in the
// order of definition.
const std::string kGoodStartText = R"({"version": 1, "start": "2026-12-24T21:00:00Z", "samples": )";

// The size check is an ASSERT, which leaves this function before the loop could index past the end
// of the shorter ride; the calling test still goes on. The index streamed after each check names
// the sample that differs.
void ExpectSameRide(const Ride& a, const Ride& b) {
    EXPECT_EQ(a.startTime, b.startTime);
    EXPECT_EQ(a.course, b.course);
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < a.samples.size(); ++i) {
        const RideSample &x = a.samples[i], &y = b.samples[i];
        EXPECT_EQ(x.time, y.time) << i;
        EXPECT_DOUBLE_EQ(x.distance, y.distance) << i;
        EXPECT_DOUBLE_EQ(x.speed, y.speed) << i;
        // An optional, so EXPECT_DOUBLE_EQ cannot take it; EXPECT_EQ also treats two missing
        // readings as equal.
        EXPECT_EQ(x.trainerSpeed, y.trainerSpeed) << i;
        EXPECT_EQ(x.friction, y.friction) << i;
        EXPECT_EQ(x.heartRate, y.heartRate) << i;
        EXPECT_EQ(x.section, y.section) << i;
    }
}

TEST(RideStore, SavesEachRideAsAFileNamedByItsStartAndListsThemNewestFirst) {
    RideScratch scratch;
    const RideStore store(scratch.File("data/tarnivo/rides"));
    std::string error;
    // The quotes and the two-byte UTF-8 letter in the course name must survive the JSON escaping.
    const Ride early = MadeRide(kStart, 90, true, "Lake \"side\" \xC3\xA9");
    const Ride late = MadeRide(kStart + 3600, 30, false);
    // Starts in the same second as the ride before it but differs in length and course (6 samples
    // against 31), so the listing shows which ride got which id.
    const Ride sameSecond = MadeRide(kStart + 3600, 5, false, "Other");
    // The id is the start time with its colons turned into dashes. The folders do not exist yet,
    // so this first save also has to create the whole path.
    EXPECT_EQ(store.Save(early, error), "2026-12-24T21-00-00Z") << error;
    EXPECT_EQ(store.Save(late, error), "2026-12-24T22-00-00Z") << error;
    EXPECT_EQ(store.Save(sameSecond, error), "2026-12-24T22-00-00Z-2") << error;
    EXPECT_TRUE(
        std::filesystem::exists(scratch.File("data/tarnivo/rides/2026-12-24T21-00-00Z.json")));

    std::vector<std::string> warnings;
    const auto rides = store.List(warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(rides.size(), 3u);
    EXPECT_EQ(rides[0].id, "2026-12-24T22-00-00Z-2");
    EXPECT_EQ(rides[1].id, "2026-12-24T22-00-00Z");
    EXPECT_EQ(rides[2].id, "2026-12-24T21-00-00Z");
    ExpectSameRide(rides[0].ride, sameSecond);
    ExpectSameRide(rides[1].ride, late);
    ExpectSameRide(rides[2].ride, early);

    auto loaded = store.Load("2026-12-24T21-00-00Z", error);
    ASSERT_TRUE(loaded) << error;
    ExpectSameRide(*loaded, early);
    // The last id would lead back to an existing ride if it were joined to the folder as a path;
    // it must be refused like an unknown one.
    for (const char* id : {"2026-12-24T21-00-01Z", "", "..", "../rides/2026-12-24T21-00-00Z"}) {
        EXPECT_FALSE(store.Load(id, error)) << id;
        EXPECT_NE(error.find("no ride"), std::string::npos) << error;
    }
    // Nothing but the ride files is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store.folder()),
                            std::filesystem::directory_iterator()),
              3);
}

// The seconds the trainer was not connected have no trainer reading in the file, and read back
// so; a file of before, where every sample has one, reads as it did.
TEST(RideStore, ASampleWithoutATrainerReadingReadsBackWithout) {
    // Samples 5 to 8 have no trainer reading, as the end of the range is exclusive. They add no
    // distance, so sample 8 still stands at the distance of sample 4.
    const Ride ride = MadeRide(kStart, 20, true, "Lakeside", {5, 9});
    const std::string text = RideToJson(ride);
    std::string error;
    const auto read = RideFromJson(text, error);
    ASSERT_TRUE(read) << error;
    ExpectSameRide(*read, ride);
    EXPECT_FALSE(read->samples[5].trainerSpeed);
    EXPECT_EQ(read->samples[8].distance, read->samples[4].distance);
    // This text also lacks the course, friction, heart rate and section, and must load without
    // them.
    const auto older = RideFromJson(
        kGoodStartText + R"([{"t": 0, "distance": 0, "speed": 1, "trainerSpeed": 12.5}]})", error);
    ASSERT_TRUE(older) << error;
    EXPECT_EQ(older->samples[0].trainerSpeed, 12.5);
}

TEST(RideStore, AMissingFolderHoldsNoRides) {
    RideScratch scratch;
    std::vector<std::string> warnings;
    EXPECT_TRUE(RideStore(scratch.File("none")).List(warnings).empty());
    EXPECT_TRUE(warnings.empty());
}

// One row of the table: `text` is the whole file, and `problem` is a fragment expected both in
// List's warning and in Load's error.
struct BrokenFile {
    const char* name;
    std::string text;
    std::string problem;
};

// GoogleTest finds this by argument type, so a failing row is reported by its name and not by its
// raw contents.
void PrintTo(const BrokenFile& file, std::ostream* os) {
    *os << file.name;
}

class BrokenRideFile : public ::testing::TestWithParam<BrokenFile> {};

// A broken file is skipped with a warning naming it and its fault; the good rides still list.
TEST_P(BrokenRideFile, IsSkippedWithAWarningAndTheOthersStillList) {
    RideScratch scratch;
    const RideStore store(scratch.path());
    std::string error;
    ASSERT_TRUE(store.Save(MadeRide(kStart, 10, true), error)) << error;
    scratch.Write("broken.json", GetParam().text);
    // The exact count of one warning below shows that a file without the .json ending is passed
    // over silently.
    scratch.Write("notes.txt", "not a ride, not read");
    std::vector<std::string> warnings;
    const auto rides = store.List(warnings);
    ASSERT_EQ(rides.size(), 1u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("broken.json"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(GetParam().problem), std::string::npos) << warnings[0];
    EXPECT_FALSE(store.Load("broken", error));
    EXPECT_NE(error.find(GetParam().problem), std::string::npos) << error;
}

// A pipe or a folder with a ride's name is skipped, not read (reading a pipe would wait forever).
TEST(RideStore, ListSkipsWhatIsNotAFileWithAWarning) {
    RideScratch scratch;
    const RideStore store(scratch.path());
    std::string error;
    ASSERT_TRUE(store.Save(MadeRide(kStart, 10, true), error)) << error;
    ASSERT_EQ(::mkfifo(scratch.File("pipe.json").c_str(), 0600), 0);
    std::filesystem::create_directory(scratch.File("folder.json"));
    std::vector<std::string> warnings;
    const auto rides = store.List(warnings);
    EXPECT_EQ(rides.size(), 1u);
    // The order of the two warnings is left open, so both are checked for the same text.
    ASSERT_EQ(warnings.size(), 2u);
    for (const std::string& w : warnings) EXPECT_NE(w.find(": not a file"), std::string::npos) << w;
}

// Rows built on this are sound up to their samples, so the fault they name is the only one to
// find.
const std::string kGoodStart = kGoodStartText;

// Samples are counted from 1 in the messages, and equal times are refused too: two samples at t 1
// give "sample 2". The OtherVersion row has no start or samples either, so the version must be
// judged first. The row names become test names and must be unique, with letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenRideFile,
    ::testing::Values(
        BrokenFile{"Truncated", kGoodStart + R"([{"t": 0, "dist)", "not valid JSON"},
        BrokenFile{"Empty", "", "not valid JSON"},
        BrokenFile{"NotAnObject", "[1, 2]", "not a JSON object"},
        BrokenFile{"OtherVersion", R"({"version": 2})", "not a ride file of version 1"},
        BrokenFile{"BadStart", R"({"version": 1, "start": "2026-02-30T10:00:00Z", "samples": []})",
                   "\"start\""},
        BrokenFile{"NoSamples", R"({"version": 1, "start": "2026-12-24T21:00:00Z"})",
                   "no \"samples\""},
        BrokenFile{"TimeGoingBack",
                   kGoodStart + R"([{"t": 1, "distance": 0, "speed": 1, "trainerSpeed": 0},
                                    {"t": 1, "distance": 1, "speed": 1, "trainerSpeed": 0}]})",
                   "sample 2: \"t\""},
        BrokenFile{"NegativeTrainerSpeed",
                   kGoodStart + R"([{"t": 0, "distance": 0, "speed": 1, "trainerSpeed": -1}]})",
                   "sample 1: \"trainerSpeed\""},
        BrokenFile{"NegativeSpeed",
                   kGoodStart + R"([{"t": 0, "distance": 0, "speed": -1, "trainerSpeed": 0}]})",
                   "sample 1: \"speed\""},
        BrokenFile{
            "HeartRateNotANumber",
            kGoodStart +
                R"([{"t": 0, "distance": 0, "speed": 1, "trainerSpeed": 0, "heartRate": "x"}]})",
            "sample 1: \"heartRate\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure to write is an error text, never an exception, and leaves no file behind.
TEST(RideStore, ASaveWhereNoFolderCanBeIsAnErrorText) {
    RideScratch scratch;
    // A plain file in the middle of the path makes creating the folder fail for root as well, so
    // this test needs no skip.
    scratch.Write("file", "a file where the folder would be");
    std::string error;
    EXPECT_FALSE(RideStore(scratch.File("file/rides")).Save(MadeRide(kStart, 3, false), error));
    EXPECT_NE(error.find("cannot create folder"), std::string::npos) << error;
}

TEST(RideStore, ASaveIntoAReadOnlyFolderIsAnErrorText) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    RideScratch scratch;
    std::string error;
    // Made beforehand, so that the failure comes from writing the ride and not from creating the
    // folder.
    std::filesystem::create_directory(scratch.File("ro"));
    ::chmod(scratch.File("ro").c_str(), 0555);
    EXPECT_FALSE(RideStore(scratch.File("ro")).Save(MadeRide(kStart, 3, false), error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.File("ro")));
}

struct DataHome {
    const char* name;
    std::optional<std::string> xdg;  // nullopt: unset
    std::string folder;              // with HOME=/home/rider
};

class DefaultRidesFolder : public ::testing::TestWithParam<DataHome> {};

TEST_P(DefaultRidesFolder, FollowsXdgDataHomeWhenItIsAnAbsolutePath) {
    const char* oldHome = std::getenv("HOME");
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Copied into strings before the first setenv, which may invalidate the pointers getenv
    // returned.
    const std::optional<std::string> savedHome = oldHome ? std::optional(oldHome) : std::nullopt;
    const std::optional<std::string> savedXdg = oldXdg ? std::optional(oldXdg) : std::nullopt;
    ::setenv("HOME", "/home/rider", 1);
    if (GetParam().xdg) {
        ::setenv("XDG_DATA_HOME", GetParam().xdg->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    // An EXPECT and not an ASSERT, so that the environment is restored below even when the check
    // fails.
    EXPECT_EQ(RideStore::DefaultFolder(), GetParam().folder);
    savedHome ? ::setenv("HOME", savedHome->c_str(), 1) : ::unsetenv("HOME");
    savedXdg ? ::setenv("XDG_DATA_HOME", savedXdg->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
}

// An empty or relative XDG_DATA_HOME counts as unset, and the folder then falls back to
// .local/share under HOME.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultRidesFolder,
    ::testing::Values(DataHome{"Set", "/data/x", "/data/x/tarnivo/rides"},
                      DataHome{"Unset", std::nullopt, "/home/rider/.local/share/tarnivo/rides"},
                      DataHome{"Empty", "", "/home/rider/.local/share/tarnivo/rides"},
                      DataHome{"Relative", "data", "/home/rider/.local/share/tarnivo/rides"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsoTime, ReadsBackWhatItWritesAndRefusesOtherTexts) {
    EXPECT_EQ(IsoTime(kStart), "2026-12-24T21:00:00Z");
    EXPECT_EQ(IsoTime(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(ParseIsoTime("2026-12-24T21:00:00Z"), kStart);
    // The whole text must match the one form IsoTime writes: a missing Z, a numeric offset, month
    // 13, a trailing character and a space in place of the T are each refused.
    for (const char* bad :
         {"2026-12-24T21:00:00", "2026-12-24T21:00:00+01:00", "2026-13-01T00:00:00Z",
          "2026-12-24T21:00:00Zx", "", "2026-12-24 21:00:00Z"}) {
        EXPECT_FALSE(ParseIsoTime(bad)) << bad;
    }
}

}  // namespace
}  // namespace Tarnivo::Testing
