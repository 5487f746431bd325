// Heap allocations of steady riding: the real game (the session a headless ride sets up, with its
// ride script, preferences and rides folder), the simulated trainer and strap, riding a straight
// course after the warm-up. This program replaces the global operator new to count, so it is a
// program of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "app/Session.h"
#include "game/GameController.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "trainer/BLEServices.h"
#include "trainer/HeartRateLink.h"

namespace {

std::atomic<long long> gAllocations{0};

void* Allocate(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// The nothrow forms too (std::stable_sort's buffer takes one): every new of this program comes
// from malloc, so every delete may free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace Tarnivo {
namespace {

namespace fs = std::filesystem;

// A straight road with nothing on it but its end: nothing happens in the game while the rider rides
// on, so what a frame allocates is the frame's own doing.
constexpr const char* kStraightCourse = R"({"name": "Straight", "speedfilter": 10,
  "road_color": [0.4, 0.4, 0.4],
  "sections": [{"name": "Straight", "start": {"position": [0, 1, 4], "rotation": [0, 0, 0]},
                "end": {"position": [0, 1, 3000], "rotation": [0, 0, 0]}}],
  "road": [{"position": [0, -0.5, 1500], "rotation": [0, 0, 0], "size": [8, 1, 3010],
            "section": "Straight"}],
  "items": [{"kind": "end", "position": [0, 0, 3004], "size": [8, 4, 2]}]})";

// The trainer at a steady speed and the strap in range, the run started from the menu.
constexpr const char* kRide = R"({"trainer": {"speed": [[0, 80]], "battery": [[0, 90]]},
  "peers": {"HR Strap": {}}, "input": {"click": [[2.0, "playButton"]]}})";

struct Folder {
    fs::path path = fs::temp_directory_path() / ("tarnivo-alloc-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path / "rides"); }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Frames of a steady ride allocate nothing, those in which no device reported anything and those
// that carry the trainer's speed or the strap's heart rate to the game alike. The two are counted
// apart, so a failure says which path allocates.
TEST(SteadyRide, FramesAllocateNothingWithOrWithoutADeviceReport) {
    BluetoothLink::ResetForTesting();
    Folder folder;
    std::ofstream(folder.path / "course.json") << kStraightCourse;
    std::ofstream(folder.path / "ride.json") << kRide;
    RunOptions options;
    options.scene = "Game";
    options.headless = true;
    options.ridePath = (folder.path / "ride.json").string();
    options.prefsPath = (folder.path / "prefs.json").string();
    options.coursePath = (folder.path / "course.json").string();
    options.ridesFolder = (folder.path / "rides").string();
    options.trainer = "sim";
    std::string error;
    auto session = Session::Create(options, std::make_unique<FixedClock>(1.0 / 60.0), error);
    ASSERT_TRUE(session) << error;
    Engine& engine = session->engine();

    // Warm-up: connected, strap found, run started, and a few seconds of riding so every list
    // the frame uses has grown to its size.
    auto connected = [] {
        BLEServices* trainer = BLEServices::Registered();
        HeartRateLink* strap = HeartRateLink::Registered();
        return trainer && trainer->connectedOn && strap && strap->link() &&
               strap->link()->IsConnected() && GameController::gameC && GameController::gameC->game;
    };
    for (int i = 0; i < 1200 && !connected(); ++i) engine.Step();
    ASSERT_TRUE(connected());
    for (int i = 0; i < 1800; ++i) engine.Step();

    int reports = 0;
    auto counted = [&](BluetoothLink& link) {
        return link.CharacteristicChanged.Add(
            [&reports](BluetoothLink&, const std::vector<std::uint8_t>&,
                       const GattCharacteristicRef&) { ++reports; });
    };
    BluetoothLink& trainerLink = *BLEServices::Registered()->link();
    BluetoothLink& strapLink = *HeartRateLink::Registered()->link();
    const auto trainerHandler = counted(trainerLink);
    const auto strapHandler = counted(strapLink);

    constexpr int kFrames = 600;
    int quietFrames = 0, reportFrames = 0, firstAllocatingQuietFrame = -1;
    int firstAllocatingReportFrame = -1;
    long long quietAllocations = 0, reportAllocations = 0;
    for (int i = 0; i < kFrames; ++i) {
        const int reportsBefore = reports;
        const long long before = gAllocations.load();
        engine.Step();
        const long long made = gAllocations.load() - before;
        if (reports == reportsBefore) {
            ++quietFrames;
            quietAllocations += made;
            if (made > 0 && firstAllocatingQuietFrame < 0) firstAllocatingQuietFrame = i;
        } else {
            ++reportFrames;
            reportAllocations += made;
            if (made > 0 && firstAllocatingReportFrame < 0) firstAllocatingReportFrame = i;
        }
    }
    EXPECT_TRUE(GameController::gameC->game) << "the run ended while riding on";
    // The trainer notifies ten times a second, the strap once: most frames carry nothing.
    EXPECT_GT(quietFrames, kFrames / 2);
    EXPECT_EQ(quietAllocations, 0) << "in " << quietFrames << " frames without a report, the first "
                                   << "that allocated being frame " << firstAllocatingQuietFrame;
    EXPECT_GT(reportFrames, 0) << "no device reported anything while riding";
    EXPECT_EQ(reportAllocations, 0) << "in " << reportFrames << " frames with a report, the first "
                                    << "that allocated being frame " << firstAllocatingReportFrame;
    RecordProperty("frames_with_a_report", reportFrames);
    RecordProperty("allocations_in_frames_with_a_report", static_cast<int>(reportAllocations));
    trainerLink.CharacteristicChanged.Remove(trainerHandler);
    strapLink.CharacteristicChanged.Remove(strapHandler);

    engine.Shutdown();
    session.reset();
    BluetoothLink::ResetForTesting();
}

}  // namespace
}  // namespace Tarnivo
