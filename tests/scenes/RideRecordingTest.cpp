// Every run of the real Game scene kept as a ride, on the virtual trainer: one sample a second of
// the run with the distance actually ridden (not the game's distance score), a resumed run going
// on in the same ride and file, a fresh run in a new one, the ride saved when the program quits in
// a run, and a folder that cannot be written told on the game-over page; with the saves on the
// writer's thread as in the program, a resumed run adds to its file and a failure is still told;
// and as on a web page, with no thread to save on and no hard links, every ride is still saved.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "game/RunRecording.h"
#include "platform/compat/Threads.h"
#include "platform/files/BackgroundWriter.h"
#include "platform/files/Files.h"
#include "rides/RideStore.h"
#include "rides/RideTestSupport.h"
#include "scenes/GameScene.h"
#include "support/GameRide.h"

namespace Tarnivo::Testing {
namespace {

// 48 raw units: a rider's 6 m/s, slower than the course's score rate of 10 m/s.
constexpr const char* kTrainer = R"({"speed": [[0, 48]], "battery": [[0, 90]]})";

class RideRecording : public ::testing::Test {
  protected:
    void TearDown() override { SetGameRidesFolder(""); }
    // The game, recording into `folder`; its saves made at once, or on a thread of their own.
    GameRide& Ride(const std::string& folder, bool threaded = false) {
        SetGameRidesFolder(folder);
        ride_.emplace(kTrainer);
        ride_->engine().SetAwaitsBackgroundWork(true);
        if (threaded) ride_->engine().SetWriter(std::make_unique<ThreadWriter>());
        EXPECT_TRUE(ride_->ConnectAndSettle());
        return *ride_;
    }
    std::vector<StoredRide> Stored() {
        std::vector<std::string> warnings;
        auto rides = RideStore(scratch_.File("rides")).List(warnings);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        return rides;
    }
    // Rides off the road where the pilot lets go, and waits for the game-over page.
    void FallOff() {
        ride_->pilot().steering = false;
        ASSERT_TRUE(ride_->RunUntil([&] { return !ride_->controller().game; }, 60));
        ride_->pilot().steering = true;
        ride_->RunUntil([] { return false; }, 2);
    }
    Text& Notice() { return *ride_->engine().Find("rideNotice")->GetComponent<Text>(); }
    RideScratch scratch_;
    std::optional<GameRide> ride_;
};

TEST_F(RideRecording, ARunIsSampledEachSecondWithTheDistanceRiddenAndSavedWhenItEnds) {
    GameRide& ride = Ride(scratch_.File("rides"));
    ride.Click("playButton");
    const double start = ride.engine().time().time();
    ride.RunUntil([] { return false; }, 20);
    FallOff();
    const auto rides = Stored();
    ASSERT_EQ(rides.size(), 1u);
    const Tarnivo::Ride& r = rides[0].ride;
    EXPECT_EQ(r.course, "Lakeside Loop");
    // One sample at 0 s and one for each whole second the run lasted.
    const double ran = ride.engine().time().time() - 2 - start;
    EXPECT_NEAR(double(r.samples.size()), std::floor(ran) + 1, 1.0);
    for (std::size_t i = 0; i < r.samples.size(); ++i) {
        EXPECT_EQ(r.samples[i].time, r.startTime + std::int64_t(i));
    }
    // The distance is what the rider rode, at 6 m/s once up to speed (the trainer's reading is
    // smoothed and limited on the way, a few seconds), not the score that grows at 10 m/s.
    const RideSample& last = r.samples.back();
    const double seconds = double(r.samples.size() - 1);
    EXPECT_GT(last.distance, 6 * (seconds - 6));
    EXPECT_LE(last.distance, 6 * seconds);
    EXPECT_NEAR(ride.controller().score, 10 * ran, 10.0);
    EXPECT_NEAR(r.samples[10].speed, 6.0, 1e-3);
    EXPECT_EQ(r.samples.front().section, "Lakeside");
    EXPECT_EQ(r.samples[5].friction, 2);
    EXPECT_EQ(r.samples[5].trainerSpeed, 48);
    EXPECT_FALSE(r.samples[5].heartRate);  // no strap
    EXPECT_TRUE(Notice().text.empty());
}

TEST_F(RideRecording, AResumedRunGoesOnInTheSameRideAndAFreshRunBeginsAnother) {
    GameRide& ride = Ride(scratch_.File("rides"));
    ride.Click("playButton");
    ASSERT_TRUE(ride.RunUntil([&] { return ride.controller().respawnStored(); }, 30));
    FallOff();
    ASSERT_EQ(Stored().size(), 1u);
    const std::size_t first = Stored()[0].ride.samples.size();

    ride.Click("replay");
    ride.RunUntil([] { return false; }, 5);
    FallOff();
    auto rides = Stored();
    ASSERT_EQ(rides.size(), 1u) << "the resumed run wrote a second file";
    const std::vector<RideSample> samples =
        rides[0].ride.samples;  // a copy: `rides` is replaced below
    EXPECT_GE(samples.size(), first + 5);
    // A second apart, but across the time on the game-over page: the timer stopped there.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (i == first) {
            EXPECT_GT(samples[i].time, samples[i - 1].time + 1);
        } else {
            EXPECT_EQ(samples[i].time, samples[i - 1].time + 1);
        }
        EXPECT_GE(samples[i].distance, samples[i - 1].distance);
    }
    const std::vector<RideEvent>& events = rides[0].ride.events;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].kind, RideEventKind::TimerStop);
    EXPECT_EQ(events[2].kind, RideEventKind::TimerStart);
    EXPECT_EQ(events[2].time - events[1].time, samples[first].time - samples[first - 1].time - 1);

    ride.Click("back");
    ride.RunUntil([] { return false; }, 2);
    ride.Click("playButton");
    ride.RunUntil([] { return false; }, 3);
    ride.Tap(Key::Escape);  // quitting in the run keeps it
    ride.RunUntil([] { return false; }, 0.1);
    ride_.reset();
    rides = Stored();
    ASSERT_EQ(rides.size(), 2u);  // newest first: the fresh run, then the resumed ride as it was
    EXPECT_EQ(rides[1].ride.samples.size(), samples.size());
    EXPECT_NEAR(double(rides[0].ride.samples.size()), 4, 1);
    EXPECT_EQ(rides[0].ride.samples.front().distance, 0);
}

TEST_F(RideRecording, AFolderThatCannotBeWrittenIsToldOnTheGameOverPage) {
    scratch_.Write("not-a-folder", "a file where the rides' folder should be");
    GameRide& ride = Ride(scratch_.File("not-a-folder") + "/rides");
    ride.Click("playButton");
    ride.RunUntil([] { return false; }, 3);
    FallOff();
    EXPECT_EQ(Notice().text.rfind("Ride not saved: cannot create folder ", 0), 0u) << Notice().text;
    EXPECT_TRUE(Notice().gameObject().activeInHierarchy());
    // The next run clears it.
    ride.Click("replay");
    EXPECT_TRUE(Notice().text.empty());
}

// An export that cannot be written is told on the page as a failed save is; the ride is saved.
TEST_F(RideRecording, AnExportThatCannotBeWrittenIsToldOnTheGameOverPage) {
    scratch_.Write("not-a-folder", "a file where the export folder should be");
    GameRide& ride = Ride(scratch_.File("rides"));
    ride.engine().Find("RideRecording")->GetComponent<RunRecording>()->exportFolder =
        scratch_.File("not-a-folder");
    ride.Click("playButton");
    ride.RunUntil([] { return false; }, 3);
    FallOff();
    EXPECT_EQ(
        Notice().text.rfind("Ride not exported: cannot write " + scratch_.File("not-a-folder/"), 0),
        0u)
        << Notice().text;
    EXPECT_TRUE(Notice().gameObject().activeInHierarchy());
    EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(RideRecording, OnTheWritersThreadAResumedRunAddsToItsFileAndAFailureIsStillTold) {
    GameRide& ride = Ride(scratch_.File("rides"), true);
    ride.Click("playButton");
    ride.RunUntil([] { return false; }, 4);
    FallOff();
    ride.engine().writer().Flush();
    ASSERT_EQ(Stored().size(), 1u);
    const std::string id = Stored()[0].id;
    const std::string path = scratch_.File("rides/" + id + ".json");
    const std::string before = scratch_.Read("rides/" + id + ".json");
    struct stat first {};
    ASSERT_EQ(::stat(path.c_str(), &first), 0);

    ride.Click("replay");
    ride.RunUntil([] { return false; }, 4);
    FallOff();
    ride.engine().writer().Flush();
    const std::string after = scratch_.Read("rides/" + id + ".json");
    EXPECT_GT(after.size(), before.size());
    EXPECT_EQ(after.substr(0, before.size()), before) << "the saved samples were written again";
    struct stat second {};
    ASSERT_EQ(::stat(path.c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, first.st_ino);
    const auto rides = Stored();
    ASSERT_EQ(rides.size(), 1u);
    EXPECT_EQ(rides[0].ride.samples.size() + rides[0].ride.events.size(),
              std::size_t(std::count(after.begin(), after.end(), '\n') - 1));
    EXPECT_EQ(ride.engine().Find("RideRecording")->GetComponent<RunRecording>()->lastSaved(), id);

    // The folder goes: the next run's save fails on the writer's thread and is told on the page.
    std::filesystem::remove_all(scratch_.File("rides"));
    scratch_.Write("rides", "a file where the rides' folder should be");
    ride.Click("back");
    ride.RunUntil([] { return false; }, 2);
    ride.Click("playButton");
    ride.RunUntil([] { return false; }, 3);
    FallOff();
    // Told by a frame once the writer is done: frames go on (a millisecond apart, as the disk
    // takes real time) until one tells it.
    ASSERT_TRUE(ride.RunUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return !Notice().text.empty();
        },
        60));
    EXPECT_EQ(Notice().text.rfind("Ride not saved: cannot create folder ", 0), 0u) << Notice().text;
}

TEST_F(RideRecording, RunEndsOfOneRideWaitingOnABusyDiskMakeOneWriteOfAllTheirSamples) {
    GameRide& ride = Ride(scratch_.File("rides"), true);
    ride.Click("playButton");
    ride.RunUntil([] { return false; }, 3);
    FallOff();
    ride.engine().writer().Flush();
    // The disk is busy (a write holds the writer) while two more runs of the ride end.
    std::promise<void> free;
    std::shared_future<void> freed = free.get_future().share();
    ride.engine().writer().Submit([freed] {
        freed.wait();
        return BackgroundWriter::Done{};
    });
    LogCapture log;
    for (int run = 0; run < 2; ++run) {
        ride.Click("replay");
        ride.RunUntil([] { return false; }, 3);
        FallOff();
    }
    free.set_value();
    ride.engine().writer().Flush();
    int saves = 0;
    for (const auto& line : log.Lines()) saves += line.text.rfind("ride saved: ", 0) == 0;
    EXPECT_EQ(saves, 1);
    const auto rides = Stored();
    ASSERT_EQ(rides.size(), 1u);
    const auto& recorded = ride.engine().Find("RideRecording")->GetComponent<RunRecording>();
    EXPECT_EQ(rides[0].ride.samples.size(), recorded->recorder().Current().samples.size());
}

// A file system without hard links, as the web's (link(2) answers EMLINK), while it lives.
struct NoHardLinks {
    NoHardLinks()
        : before(SetHardLinkForTests([](const char*, const char*) {
              errno = EMLINK;
              return -1;
          })) {}
    ~NoHardLinks() { SetHardLinkForTests(before); }
    HardLinkCall before;
};

TEST_F(RideRecording, WithoutThreadsOrHardLinksEveryRideIsSavedInTheFramesAfterAndAtTheEnd) {
    const ScopedNoThreads noThreads;
    const NoHardLinks noHardLinks;
    GameRide& ride = Ride(scratch_.File("rides"));
    ride.engine().SetWriter(MakeBackgroundWriter());
    int landed = 0;
    ride.engine().writer().SetOnWritesLanded([&] { ++landed; });
    ride.Click("playButton");
    ride.RunUntil([] { return false; }, 4);
    FallOff();  // the frames after the run's end make its save
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(ride.engine().writer().Pending(), 0u);
    EXPECT_GE(landed, 1);
    const std::size_t first = Stored()[0].ride.samples.size();

    ride.Click("replay");
    ride.RunUntil([] { return false; }, 4);
    FallOff();
    ASSERT_EQ(Stored().size(), 1u) << "the resumed run wrote a second file";
    EXPECT_GE(Stored()[0].ride.samples.size(), first + 4);

    ride.Click("back");
    ride.RunUntil([] { return false; }, 2);
    ride.Click("playButton");
    ride.RunUntil([] { return false; }, 3);
    // The program quits in the run: the ride is saved as it shuts down, on this thread.
    const int beforeTheEnd = landed;
    ride.engine().Quit();
    ride.engine().Step();
    EXPECT_TRUE(ride.engine().ended());
    EXPECT_GT(landed, beforeTheEnd);
    EXPECT_EQ(ride.engine().writer().Pending(), 0u);
    const auto rides = Stored();
    ASSERT_EQ(rides.size(), 2u);
    EXPECT_NEAR(double(rides[0].ride.samples.size()), 4, 1);
}

}  // namespace
}  // namespace Tarnivo::Testing
