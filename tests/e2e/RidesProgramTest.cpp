#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "e2e/Program.h"
#include "rides/FitFile.h"
#include "rides/RideStore.h"
#include "rides/RideTestSupport.h"
#include "rides/TcxFile.h"

namespace Tarnivo::Testing {
namespace {

constexpr int64_t kStart = 1798146000;  // 2026-12-24T21:00:00Z

// A ride of `seconds` at `speed`, with a heart rate of `bpm` when it is not 0.
Ride SteadyRide(int64_t start, int seconds, double speed, int bpm) {
    Ride ride;
    ride.startTime = start;
    ride.course = "Lakeside";
    for (int i = 0; i <= seconds; ++i) {
        RideSample s;
        s.time = start + i;
        s.speed = speed;
        s.distance = speed * i;
        if (bpm) s.heartRate = bpm;
        ride.samples.push_back(s);
    }
    return ride;
}

// The rides a test starts with, in the folder the program uses by default (the scratch folder's
// data home) or in one given with --rides.
std::string SaveRide(const std::string& folder, const Ride& ride) {
    std::string error;
    auto id = RideStore(folder).Save(ride, error);
    EXPECT_TRUE(id) << error;
    return id.value_or("");
}

TEST(RidesProgram, ListsTheRidesNewestFirstWithTheirTotals) {
    ScratchDir dir;
    const std::string rides = dir.File("data/tarnivo/rides");
    // 30 min at 2.5 m/s with 132 bpm; 5 min at 3 m/s without a strap, an hour later.
    SaveRide(rides, SteadyRide(kStart, 1800, 2.5, 132));
    SaveRide(rides, SteadyRide(kStart + 3600, 300, 3.0, 0));
    std::filesystem::create_directories(rides);
    dir.Write("data/tarnivo/rides/2026-01-01T00-00-00Z.json", "{broken");

    const ProgramResult r = RunTarnivo({"rides"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2026-01-01T00-00-00Z.json"), std::string::npos) << r.err;
    const std::size_t heading = r.out.find("ID");
    const std::size_t late = r.out.find("\n2026-12-24T22-00-00Z ");
    const std::size_t early = r.out.find("\n2026-12-24T21-00-00Z ");
    ASSERT_NE(heading, std::string::npos) << r.out;
    ASSERT_NE(late, std::string::npos) << r.out;
    ASSERT_NE(early, std::string::npos) << r.out;
    EXPECT_LT(heading, late);
    EXPECT_LT(late, early);
    const std::string lateRow = r.out.substr(late + 1, r.out.find('\n', late + 1) - late - 1);
    const std::string earlyRow = r.out.substr(early + 1, r.out.find('\n', early + 1) - early - 1);
    for (const char* cell : {"2026-12-24 22:00", "0:05:00", "0.90 km", "10.8 km/h", "--"}) {
        EXPECT_NE(lateRow.find(cell), std::string::npos) << cell << " in " << lateRow;
    }
    for (const char* cell : {"2026-12-24 21:00", "0:30:00", "4.50 km", "9.0 km/h", "132"}) {
        EXPECT_NE(earlyRow.find(cell), std::string::npos) << cell << " in " << earlyRow;
    }
}

TEST(RidesProgram, ListsTheFolderGivenWithRidesAndSaysWhenThereAreNone) {
    ScratchDir dir;
    SaveRide(dir.File("data/tarnivo/rides"), SteadyRide(kStart, 10, 2.0, 0));
    SaveRide(dir.File("elsewhere"), SteadyRide(kStart + 60, 10, 2.0, 0));
    const ProgramResult other = RunTarnivo({"rides", "--rides", "elsewhere"}, dir);
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_NE(other.out.find("2026-12-24T21-01-00Z"), std::string::npos) << other.out;
    EXPECT_EQ(other.out.find("2026-12-24T21-00-00Z"), std::string::npos) << other.out;

    const ProgramResult none = RunTarnivo({"rides", "--rides", "empty"}, dir);
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_NE(none.out.find("No rides recorded in empty"), std::string::npos) << none.out;
    EXPECT_EQ(none.err, "");

    // A folder that is there but cannot be read is an error, not a list of no rides.
    dir.Write("a-file", "x");
    const ProgramResult unreadable = RunTarnivo({"rides", "--rides", "a-file"}, dir);
    EXPECT_EQ(unreadable.exitCode, 1) << unreadable.err;
    EXPECT_NE(unreadable.err.find("tarnivo: rides: cannot read folder a-file: Not a directory"),
              std::string::npos)
        << unreadable.err;
    EXPECT_EQ(unreadable.out.find("No rides recorded"), std::string::npos) << unreadable.out;
}

struct ExportCase {
    const char* name;
    std::string format;
    std::string (*encode)(const Ride&);
};

class RidesExport : public ::testing::TestWithParam<ExportCase> {};

// The file written is the stored ride in the format asked for, whole, under the name given (the
// one there replaced), with no temp file left beside it.
TEST_P(RidesExport, WritesTheStoredRideInTheFormatAsked) {
    ScratchDir dir;
    const Ride ride = SteadyRide(kStart, 120, 2.75, 140);
    const std::string id = SaveRide(dir.File("rides"), ride);
    std::filesystem::create_directory(dir.File("out"));
    dir.Write("out/ride.file", "an older export");
    const ProgramResult r = RunTarnivo({"rides", "--rides", "rides", "--export", id, "--format",
                                        GetParam().format, "--out", "out/ride.file", "--force"},
                                       dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.Read("out/ride.file"), GetParam().encode(ride));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("out")),
                            std::filesystem::directory_iterator()),
              1);
}

INSTANTIATE_TEST_SUITE_P(Table, RidesExport,
                         ::testing::Values(ExportCase{"Fit", "fit", &EncodeFit},
                                           ExportCase{"Tcx", "tcx", &EncodeTcx}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadExport {
    const char* name;
    std::vector<std::string> args;  // after `rides --rides rides`
    int exitCode;
    std::string message;
};

class RidesExportRefused : public ::testing::TestWithParam<BadExport> {};

TEST_P(RidesExportRefused, SaysWhyWithANonZeroExitAndWritesNothing) {
    ScratchDir dir;
    SaveRide(dir.File("rides"), SteadyRide(kStart, 10, 2.0, 0));
    std::vector<std::string> args{"rides", "--rides", "rides"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ProgramResult r = RunTarnivo(args, dir);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("ride.out")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RidesExportRefused,
    ::testing::Values(
        BadExport{"UnknownId",
                  {"--export", "2026-12-24T21-00-09Z", "--format", "fit", "--out", "ride.out"},
                  1,
                  "no ride \"2026-12-24T21-00-09Z\" in rides; `tarnivo rides` lists them"},
        BadExport{"BadFormat",
                  {"--export", "2026-12-24T21-00-00Z", "--format", "gpx", "--out", "ride.out"},
                  2,
                  "--format"},
        BadExport{"NoFormat",
                  {"--export", "2026-12-24T21-00-00Z", "--out", "ride.out"},
                  2,
                  "--export needs --format fit or --format tcx"},
        BadExport{"NoOut",
                  {"--export", "2026-12-24T21-00-00Z", "--format", "tcx"},
                  2,
                  "--export needs --out FILE"},
        BadExport{"FormatWithoutExport",
                  {"--format", "fit"},
                  2,
                  "--format and --out go with --export ID"},
        BadExport{"UnwritableOut",
                  {"--export", "2026-12-24T21-00-00Z", "--format", "fit", "--out",
                   "no/such/folder/ride.out"},
                  1,
                  "cannot write no/such/folder/ride.out: cannot create "
                  "no/such/folder/ride.out.tmp-"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every entry under the scratch folder (but the program's own output) as it stands: its path, its
// kind, and what a link names or a file holds.
std::map<std::string, std::string> Snapshot(const ScratchDir& dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = fs::relative(e.path(), dir.path()).string();
        if (name.starts_with(".std")) continue;
        const fs::file_status st = e.symlink_status();
        if (fs::is_symlink(st)) {
            entries[name] = "link to " + fs::read_symlink(e.path()).string();
        } else if (fs::is_regular_file(st)) {
            entries[name] = "file " + dir.Read(name);
        } else {
            entries[name] = "kind " + std::to_string(int(st.type()));
        }
    }
    return entries;
}

struct OutCase {
    const char* name;
    // Makes what --out names (ID: the stored ride's), and says what --out is.
    std::string (*make)(const ScratchDir& dir, const std::string& id);
    bool force;
    std::string message;  // after "cannot write OUT: "
};

void PrintTo(const OutCase& c, std::ostream* os) {
    *os << c.name;
}

class RidesExportOut : public ::testing::TestWithParam<OutCase> {};

// Nothing but a new name or, with --force, a file is written: a pipe, a folder, a link to nothing
// and the rides folder's own files are refused with their reason, and everything stays as it was.
TEST_P(RidesExportOut, RefusesWhatIsNotANewNameOrAFileAskedToBeReplaced) {
    const OutCase& c = GetParam();
    ScratchDir dir;
    const std::string id = SaveRide(dir.File("rides"), SteadyRide(kStart, 10, 2.0, 0));
    const std::string out = c.make(dir, id);
    const auto before = Snapshot(dir);
    std::vector<std::string> args{"rides",    "--rides", "rides", "--export", id,
                                  "--format", "fit",     "--out", out};
    if (c.force) args.push_back("--force");
    const ProgramResult r = RunTarnivo(args, dir, 30);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("tarnivo: rides: cannot write " + out + ": " + c.message),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RidesExportOut,
    ::testing::Values(
        OutCase{"Pipe",
                [](const ScratchDir& dir, const std::string&) {
                    EXPECT_EQ(::mkfifo(dir.File("ride.fit").c_str(), 0644), 0);
                    return std::string("ride.fit");
                },
                false, "it is a pipe, not a file"},
        OutCase{"LinkToAPipe",
                [](const ScratchDir& dir, const std::string&) {
                    EXPECT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);
                    std::filesystem::create_symlink("pipe", dir.File("ride.fit"));
                    return std::string("ride.fit");
                },
                true, "it is a pipe, not a file"},
        OutCase{"LinkToNothing",
                [](const ScratchDir& dir, const std::string&) {
                    std::filesystem::create_symlink("gone", dir.File("ride.fit"));
                    return std::string("ride.fit");
                },
                false, "it is a symbolic link to nothing"},
        OutCase{"Folder",
                [](const ScratchDir& dir, const std::string&) {
                    std::filesystem::create_directory(dir.File("exports"));
                    return std::string("exports");
                },
                false, "it is a folder"},
        OutCase{"ExistingFileWithoutForce",
                [](const ScratchDir& dir, const std::string&) {
                    dir.Write("ride.fit", "an older export");
                    return std::string("ride.fit");
                },
                false, "it exists (--force replaces it)"},
        OutCase{"LinkToAFileWithoutForce",
                [](const ScratchDir& dir, const std::string&) {
                    dir.Write("older.fit", "an older export");
                    std::filesystem::create_symlink("older.fit", dir.File("ride.fit"));
                    return std::string("ride.fit");
                },
                false, "it exists (--force replaces it)"},
        OutCase{"TheRideItself",
                [](const ScratchDir&, const std::string& id) { return "rides/" + id + ".json"; },
                false, "it is a file of the rides folder rides"},
        OutCase{"TheRideByAnotherPath",
                [](const ScratchDir& dir, const std::string& id) {
                    std::filesystem::create_directory(dir.File("sub"));
                    return dir.path() + "/sub/../rides/./" + id + ".json";
                },
                true, "it is a file of the rides folder rides"},
        OutCase{"ALinkToTheRide",
                [](const ScratchDir& dir, const std::string& id) {
                    std::filesystem::create_symlink("rides/" + id + ".json", dir.File("ride.fit"));
                    return std::string("ride.fit");
                },
                true, "it is a file of the rides folder rides"},
        OutCase{"ANewRideFileInTheFolder",
                [](const ScratchDir&, const std::string&) {
                    return std::string("rides/2030-01-01T00-00-00Z.json");
                },
                false, "it is a file of the rides folder rides"}),
    [](const auto& info) { return std::string(info.param.name); });

// With --force a file is replaced, and through a link the file it names: the link stays a link.
TEST(RidesProgram, ForceReplacesAFileAndWritesThroughALink) {
    ScratchDir dir;
    const Ride ride = SteadyRide(kStart, 10, 2.0, 0);
    const std::string id = SaveRide(dir.File("rides"), ride);
    dir.Write("older.tcx", "an older export");
    std::filesystem::create_symlink("older.tcx", dir.File("ride.tcx"));
    const ProgramResult r = RunTarnivo({"rides", "--rides", "rides", "--export", id, "--format",
                                        "tcx", "--out", "ride.tcx", "--force"},
                                       dir, 30);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("ride.tcx")));
    EXPECT_EQ(dir.Read("older.tcx"), EncodeTcx(ride));
    const ProgramResult alone = RunTarnivo({"rides", "--force"}, dir, 30);
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_NE(alone.err.find("--force goes with --export ID"), std::string::npos) << alone.err;
}

TEST(RidesProgram, HelpNamesTheCommandAndItsOptions) {
    EXPECT_NE(HelpEntry("  rides ").find("List the recorded rides"), std::string::npos);
    EXPECT_NE(HelpEntry("--rides").find("each run of the game is kept as a ride"),
              std::string::npos);
    ScratchDir dir;
    const ProgramResult r = RunTarnivo({"rides", "--help"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* word : {"--rides", "$XDG_DATA_HOME/tarnivo/rides", "--export", "--format",
                             "fit or tcx", "--out", "--force"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word << "\n" << r.out;
    }
}

// The peak resident memory of `tarnivo rides --rides FOLDER` run in `dir`, in KiB; -1 when it
// did not run or failed.
long PeakMemoryOfTheList(const ScratchDir& dir, const std::string& folder) {
    const std::vector<std::string> argv{TARNIVO_EXE, "rides", "--rides", dir.File(folder)};
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, dir.File(".stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, dir.File(".stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int started =
        ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

// The list shows each ride's totals, and reads the files one at a time for them: a folder of 24
// long rides takes little more memory than a folder of one (holding them all would take 23 rides'
// samples more). Under a sanitizer freed memory is held back, so there it proves nothing.
TEST(RidesProgram, TheListHoldsOneRideAtATime) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps freed memory";
#endif
    ScratchDir dir;
    constexpr int kSeconds = 20000;  // five and a half hours: 2.5 MB of file
    constexpr int kRides = 24;
    for (int k = 0; k < kRides; ++k) {
        const Ride ride = MadeRide(kStart + k * 86400, kSeconds, true);
        if (k == 0) SaveRide(dir.File("one"), ride);
        SaveRide(dir.File("many"), ride);
    }
    const long one = PeakMemoryOfTheList(dir, "one");
    const long many = PeakMemoryOfTheList(dir, "many");
    ASSERT_GT(one, 0) << dir.Read(".stderr");
    ASSERT_GT(many, 0) << dir.Read(".stderr");
    EXPECT_NE(dir.Read(".stdout").find("2026-12-24T21-00-00Z"), std::string::npos);
    const long rideKiB = long(sizeof(RideSample)) * (kSeconds + 1) / 1024;
    EXPECT_LT(many - one, (kRides - 1) * rideKiB / 4)
        << "one ride: " << one << " KiB, " << kRides << " rides: " << many << " KiB";
}

// A headless ride of the program keeps its runs as rides in the user's data folder: the fall ride
// plays a run, resumes it, then starts afresh (two rides); `tarnivo rides` lists both, and the
// newest exports as FIT and TCX files that gpsbabel reads and the FIT SDK reads whole, with its
// samples.
TEST(RidesProgram, AHeadlessRideOfTheGameLeavesItsRunsListedAndExportable) {
    ScratchDir dir;
    const std::string ride = std::string(TARNIVO_SOURCE_DIR) + "/tests/e2e/rides/game-fall.json";
    const ProgramResult play = RunTarnivo({"play", "--headless", "--ride", ride}, dir);
    ASSERT_EQ(play.exitCode, 0) << play.err;

    std::vector<std::string> warnings;
    const auto stored = RideStore(dir.File("data/tarnivo/rides")).List(warnings);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(warnings.empty());
    for (const StoredRide& s : stored) {
        EXPECT_EQ(s.ride.course, "Lakeside Loop");
        EXPECT_GT(s.ride.samples.size(), 5u);
        EXPECT_GT(s.ride.samples.back().distance, 20.0);
    }

    const ProgramResult list = RunTarnivo({"rides"}, dir);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    for (const StoredRide& s : stored) {
        EXPECT_NE(list.out.find("\n" + s.id + " "), std::string::npos) << list.out;
    }

    for (const char* format : {"fit", "tcx"}) {
        const ProgramResult exported = RunTarnivo({"rides", "--export", stored[0].id, "--format",
                                                   format, "--out", std::string("ride.") + format},
                                                  dir);
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
    }
    RideScratch scratch;
    // gpsbabel reads both: the FIT file a record a sample, the TCX file without a complaint.
    if (const std::string gpsbabel = FindProgram("gpsbabel"); !gpsbabel.empty()) {
        const ToolResult fit = RunTool({gpsbabel, "-t", "-i", "garmin_fit,allpoints=1", "-f",
                                        dir.File("ride.fit"), "-o", "unicsv", "-F", "-"},
                                       scratch);
        ASSERT_EQ(fit.exitCode, 0) << fit.err;
        EXPECT_EQ(std::count(fit.out.begin(), fit.out.end(), '\n'),
                  std::ptrdiff_t(stored[0].ride.samples.size() + 1));
        const ToolResult tcx = RunTool(
            {gpsbabel, "-t", "-i", "gtrnctr", "-f", dir.File("ride.tcx"), "-o", "gpx", "-F", "-"},
            scratch);
        EXPECT_EQ(tcx.exitCode, 0) << tcx.err;
        EXPECT_EQ(tcx.err, "");
    }
    if (auto missing = FitCheckMissing(); !missing.empty()) GTEST_SKIP() << missing;
    const ToolResult r =
        RunTool({FindProgram("node"), FitCheckScript(), dir.File("ride.fit")}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json fit = nlohmann::json::parse(r.out);
    EXPECT_EQ(fit["integrity"], true);
    EXPECT_EQ(fit["errors"], nlohmann::json::array());
    EXPECT_EQ(fit["records"].size(), stored[0].ride.samples.size());
}

// While the trainer is out of range the game keeps the rider going at the last speed, but the
// ride keeps no trainer reading for those seconds and counts no distance ridden in them; once it
// is back, riding counts again.
TEST(RidesProgram, TheSecondsATrainerIsGoneHaveNoReadingAndAddNoDistance) {
    ScratchDir dir;
    dir.Write("ride.json", R"({"input": {"click": [[3.0, "playButton"]],
                                        "keys": [[16.0, 16.1, "Escape"]]},
                              "trainer": {"speed": [[0, 48]],
                                          "present": [[0, true], [8.0, false], [11.0, true]]},
                              "peers": {}})");
    const ProgramResult r = RunTarnivo({"play", "--headless", "--ride", "ride.json"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> warnings;
    const auto stored = RideStore(dir.File("data/tarnivo/rides")).List(warnings);
    ASSERT_EQ(stored.size(), 1u) << r.err;
    const std::vector<RideSample>& samples = stored[0].ride.samples;
    ASSERT_GE(samples.size(), 12u);
    // Out of range for 3 s, then found by the next scan and connected (1.2 s more at most).
    std::size_t gone = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].trainerSpeed) {
            EXPECT_EQ(*samples[i].trainerSpeed, 48) << i;
            continue;
        }
        ++gone;
        EXPECT_NEAR(samples[i].speed, 6.0, 1e-3) << "the rider moves on, " << i;
        if (!samples[i - 1].trainerSpeed) {
            EXPECT_EQ(samples[i].distance, samples[i - 1].distance) << i;
        }
    }
    EXPECT_GE(gone, 3u);
    EXPECT_LE(gone, 5u);
    EXPECT_TRUE(samples.back().trainerSpeed);
    EXPECT_GT(samples.back().distance, samples[samples.size() - 2].distance);
    // The exports ride nothing then either: no speed for those records, the same distance.
    const ProgramResult exported = RunTarnivo(
        {"rides", "--export", stored[0].id, "--format", "tcx", "--out", "ride.tcx"}, dir);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(dir.Read("ride.tcx"), EncodeTcx(stored[0].ride));
    const std::string tcx = dir.Read("ride.tcx");
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(),
                            [](const RideSample& s) { return bool(s.trainerSpeed); }),
              [&] {
                  std::ptrdiff_t n = 0;
                  for (auto at = tcx.find("<ns3:Speed>"); at != std::string::npos;
                       at = tcx.find("<ns3:Speed>", at + 1)) {
                      ++n;
                  }
                  return n;
              }());
}

// A save killed before its file got its name leaves ID.json.tmp-PID: the game removes those of
// programs that are gone when it starts, and leaves a save of a program still running (pid 1
// always runs) and files that are not the rides folder's own.
TEST(RidesProgram, TheGameRemovesTempFilesOfSavesWhoseProgramIsGone) {
    ScratchDir dir;
    const std::string rides = "data/tarnivo/rides/";
    const std::string id = SaveRide(dir.File("data/tarnivo/rides"), SteadyRide(kStart, 10, 2, 0));
    const std::string dead = rides + id + "-2.json.tmp-99999999";  // above any pid Linux gives
    const std::string live = rides + id + "-3.json.tmp-1";
    const std::string other = rides + "notes.txt.tmp-99999999";
    for (const std::string& f : {dead, live, other}) dir.Write(f, "{\"version\": 1, \"samp");
    const ProgramResult r = RunTarnivo({"play", "--headless", "--frames", "3"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File(dead)));
    EXPECT_NE(r.err.find("Removed " + dir.File(dead) + ", left by an interrupted save"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.File(live)));
    EXPECT_TRUE(std::filesystem::exists(dir.File(other)));
    EXPECT_TRUE(std::filesystem::exists(dir.File(rides + id + ".json")));
}

// Ctrl+C or a SIGTERM in a headless run on the wall clock (as a real trainer's run is) ends it
// the way quitting does: the ride of the run going on is saved, the summary says what ended it,
// and the exit code is 128 plus the signal's number.
class RidesStopSignal : public ::testing::TestWithParam<std::pair<int, const char*>> {};

TEST_P(RidesStopSignal, EndsAHeadlessRunWithItsRideSaved) {
    const auto [signal, name] = GetParam();
    ScratchDir dir;
    dir.Write("ride.json", R"({"input": {"click": [[0.5, "playButton"]]},
                              "trainer": {"speed": [[0, 80]]}, "peers": {}})");
    BackgroundTarnivo game({"play", "--headless", "--realtime", "--ride", dir.File("ride.json")},
                           dir);
    // The run has begun once the game has put the rider at the start; two and a half seconds of
    // it are ridden (at least the two samples looked for, on a loaded machine too).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dir.Read(".stderr").find("player position") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && !game.Ended()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    game.Signal(signal);
    const ProgramResult r = game.Wait(60);
    EXPECT_EQ(r.exitCode, 128 + signal) << r.err;
    EXPECT_NE(r.out.find(std::string(name) + " ended it"), std::string::npos) << r.out;

    std::vector<std::string> warnings;
    const auto stored = RideStore(dir.File("data/tarnivo/rides")).List(warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(stored.size(), 1u) << r.err;
    EXPECT_GE(stored[0].ride.samples.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Table, RidesStopSignal,
                         ::testing::Values(std::pair{SIGINT, "SIGINT"},
                                           std::pair{SIGTERM, "SIGTERM"}),
                         [](const auto& info) { return std::string(info.param.second); });

}  // namespace
}  // namespace Tarnivo::Testing
