// A ride that goes on adds its new samples at the end of its file: the file then reads as the whole
// ride, the bytes before are not written again, a file cut anywhere in an addition (a kill) reads
// as the ride before with the new samples that were written whole, an addition that failed half way
// is cut back before the next, and a child adding samples all the time, killed at random moments,
// leaves a file that reads with at least every sample it was told was saved. Files of the older
// one-document layout still read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "rides/RideStore.h"
#include "rides/RideTestSupport.h"
#include "support/KilledChild.h"

namespace Tarnivo::Testing {
namespace {

constexpr int64_t kStart = 1798146000;  // 2026-12-24T21:00:00Z

// The samples of `ride` from `from` on, as a ride of their own to add.
Ride Piece(const Ride& ride, std::size_t from, std::size_t to) {
    return {ride.startTime,
            ride.course,
            {ride.samples.begin() + long(from), ride.samples.begin() + long(to)},
            {}};
}

void ExpectSamplesOf(const Ride& read, const Ride& ride, std::size_t count) {
    ASSERT_EQ(read.samples.size(), count);
    EXPECT_EQ(read.startTime, ride.startTime);
    EXPECT_EQ(read.course, ride.course);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(read.samples[i].time, ride.samples[i].time) << i;
        EXPECT_DOUBLE_EQ(read.samples[i].distance, ride.samples[i].distance) << i;
        EXPECT_EQ(read.samples[i].heartRate, ride.samples[i].heartRate) << i;
        EXPECT_EQ(read.samples[i].section, ride.samples[i].section) << i;
    }
}

TEST(RideAppend, AddsOnlyTheNewSamplesAndTheFileReadsAsTheWholeRide) {
    RideScratch scratch;
    const RideStore store(scratch.path());
    const Ride ride = MadeRide(kStart, 120, true, "Lake \"side\"");
    std::string error;
    std::uint64_t size = 0;
    const auto id = store.Save(Piece(ride, 0, 61), error, &size);
    ASSERT_TRUE(id) << error;
    const std::string path = scratch.File(*id + ".json");
    const std::string before = scratch.Read(*id + ".json");
    EXPECT_EQ(size, before.size());
    struct stat first {};
    ASSERT_EQ(::stat(path.c_str(), &first), 0);

    ASSERT_TRUE(store.Append(*id, Piece(ride, 61, 100), size, error)) << error;
    ASSERT_TRUE(store.Append(*id, Piece(ride, 100, 121), size, error)) << error;
    const std::string after = scratch.Read(*id + ".json");
    EXPECT_EQ(size, after.size());
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(after, RideToJson(ride));
    struct stat last {};
    ASSERT_EQ(::stat(path.c_str(), &last), 0);
    EXPECT_EQ(last.st_ino, first.st_ino) << "the file was replaced, not added to";

    auto read = store.Load(*id, error);
    ASSERT_TRUE(read) << error;
    ExpectSamplesOf(*read, ride, 121);
}

// Whatever prefix of an addition reached the file, the ride reads: the samples before it and each
// new one whose line is whole.
TEST(RideAppend, AFileCutAnywhereInAnAdditionReadsAsTheRideBeforeAndTheWholeNewLines) {
    const Ride ride = MadeRide(kStart, 12, true);
    const std::string old = RideToJson(Piece(ride, 0, 8));
    const std::string added = RideBodyLines(Piece(ride, 8, ride.samples.size()));
    ASSERT_EQ(old + added, RideToJson(ride));
    for (std::size_t cut = 0; cut <= added.size(); ++cut) {
        const std::string text = old + added.substr(0, cut);
        std::string error;
        const auto read = RideFromJson(text, error);
        ASSERT_TRUE(read) << "cut at " << cut << ": " << error;
        const std::size_t whole =
            std::size_t(std::count(added.begin(), added.begin() + long(cut), '\n'));
        ExpectSamplesOf(*read, ride, 8 + whole);
    }
}

// The first 10 of 21 samples saved.
class SavedRide : public ::testing::Test {
  protected:
    void SetUp() override {
        auto saved = store.Save(Piece(ride, 0, 10), error, &size);
        ASSERT_TRUE(saved) << error;
        id = *saved;
    }
    RideScratch scratch;
    const RideStore store{scratch.path()};
    const Ride ride = MadeRide(kStart, 20, false);
    std::string error;
    std::uint64_t size = 0;
    std::string id;
};

TEST_F(SavedRide, AnAdditionThatFailedHalfWayIsCutBackBeforeTheNext) {
    {
        std::ofstream torn(scratch.File(id + ".json"), std::ios::app | std::ios::binary);
        torn << R"({"t": 10, "dist)";
    }
    ASSERT_TRUE(store.Append(id, Piece(ride, 10, 21), size, error)) << error;
    auto read = store.Load(id, error);
    ASSERT_TRUE(read) << error;
    ExpectSamplesOf(*read, ride, 21);
}

TEST_F(SavedRide, AFileShorterThanWrittenOrMissingIsAnError) {
    std::uint64_t more = size + 10;
    EXPECT_FALSE(store.Append(id, Piece(ride, 10, 21), more, error));
    EXPECT_NE(error.find("not the file this program wrote"), std::string::npos) << error;
    EXPECT_FALSE(store.Append("gone", Piece(ride, 10, 21), size, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_FALSE(store.Append("../elsewhere", Piece(ride, 10, 21), size, error));
}

TEST(RideAppend, AFileOfTheOneDocumentLayoutStillReads) {
    const std::string text = R"({
 "version": 1,
 "start": "2026-12-24T21:50:00Z",
 "course": "Lakeside",
 "samples": [
  {"t": 0, "distance": 0.0, "speed": 2.5, "trainerSpeed": 31.0, "friction": 2,
   "heartRate": 128, "section": "Shore"},
  {"t": 1, "distance": 2.51, "speed": 2.52, "friction": 2, "section": "Shore"}
 ]
}
)";
    std::string error;
    const auto read = RideFromJson(text, error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->samples.size(), 2u);
    EXPECT_EQ(read->course, "Lakeside");
    EXPECT_EQ(read->samples[0].heartRate, 128);
    EXPECT_FALSE(read->samples[1].trainerSpeed);
    EXPECT_DOUBLE_EQ(read->samples[1].distance, 2.51);
}

// Saves the first 10 samples, then adds them one at a time, writing to `report` how many are
// saved after each addition; runs until it is killed.
[[noreturn]] void AddUntilKilled(const std::string& folder, int report) {
    const RideStore store(folder);
    const Ride ride = MadeRide(kStart, 100000, true);
    std::string error;
    std::uint64_t size = 0;
    const auto id = store.Save(Piece(ride, 0, 10), error, &size);
    if (!id) ::_exit(1);
    for (std::size_t n = 10;; ++n) {
        if (::write(report, &n, sizeof n) != sizeof n) ::_exit(1);
        if (!store.Append(*id, Piece(ride, n, n + 1 + n % 7), size, error)) ::_exit(1);
        n += n % 7;
    }
}

TEST(RideAppend, AKillAtAnyMomentLeavesARideWithEverySampleToldSaved) {
    std::mt19937 random(24);
    std::uniform_int_distribution<int> delay(1, 40);
    const Ride ride = MadeRide(kStart, 100000, true);
    for (int round = 0; round < 15; ++round) {
        RideScratch scratch;
        const std::size_t told = LastReportBeforeKill<std::size_t>(
                                     std::chrono::milliseconds(delay(random)),
                                     [&](int report) { AddUntilKilled(scratch.path(), report); })
                                     .value_or(0);

        std::vector<std::string> warnings;
        const auto rides = RideStore(scratch.path()).List(warnings);
        ASSERT_TRUE(warnings.empty()) << "round " << round << ": " << warnings.front();
        if (told == 0) continue;  // killed before the first save was told
        ASSERT_EQ(rides.size(), 1u);
        const Ride& read = rides[0].ride;
        ASSERT_GE(read.samples.size(), told) << "round " << round;
        for (std::size_t i = 0; i < read.samples.size(); ++i) {
            ASSERT_EQ(read.samples[i].time, ride.samples[i].time) << i;
        }
    }
}

}  // namespace
}  // namespace Tarnivo::Testing
