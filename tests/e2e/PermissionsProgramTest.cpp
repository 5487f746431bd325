// Runtime permissions as a person meets them, in the real program: headless, the ride script's
// "permissions" section answers "Allow NAME?" at its times, one permission at a time, with the
// callbacks in request order and a denial for good never asked again; the game's own location
// request is not held up; a bad entry stops the run; and in a window the prompt is drawn over the
// scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "e2e/WindowRuns.h"

namespace Tarnivo::Testing {
namespace {

// Each test runs the real tarnivo executable in its own scratch directory with a small ride script
// and judges it from outside, by exit code, error output, trace, log or screenshot. The tests that
// check callbacks and times go through RunRide, which fixes the step at 0.1 s, and then
// PermissionLines, which boils the trace down to timed strings. Those strings are compared as
// ordered lists, so a wrong time, a swapped pair or an extra line fails the test.
const std::string kScan = "android.permission.BLUETOOTH_SCAN";
const std::string kAdvertise = "android.permission.BLUETOOTH_ADVERTISE";
const std::string kConnect = "android.permission.BLUETOOTH_CONNECT";
const std::string kLocation = "android.permission.ACCESS_COARSE_LOCATION";

// "T text" for every info line naming a permission: the service's questions and answers and the
// sample's callbacks.
std::vector<std::string> PermissionLines(const std::vector<nlohmann::json>& rows) {
    // Keeps the order of the trace. Info lines without the "android.permission." prefix, and lines
    // of other levels, are dropped, so other logging does not disturb the comparisons.
    std::vector<std::string> out;
    for (const LogLine& l : LogLines(rows)) {
        if (l.level == "info" && l.text.find("android.permission.") != std::string::npos) {
            out.push_back(Tenths(l.t) + " " + l.text);
        }
    }
    return out;
}

std::vector<nlohmann::json> RunRide(const std::vector<std::string>& args, const std::string& ride,
                                    ProgramResult& result) {
    // The directory is deleted when this function returns, so the trace has to be read here.
    // Callers get only the parsed rows and the result.
    ScratchDir dir;
    dir.Write("ride.json", ride);
    std::vector<std::string> all = args;
    // The file names can be relative because the program is started with the scratch directory as
    // its working directory. At 0.1 s a frame, 25 frames cover about 2.5 s, which is what decides
    // whether a scripted answer is reached.
    for (const char* a :
         {"--headless", "--ride", "ride.json", "--trace", "trace.jsonl", "--dt", "0.1"}) {
        all.push_back(a);
    }
    result = RunTarnivo(all, dir);
    return Rows(dir.Read("trace.jsonl"));
}

TEST(PermissionsProgram, TheScriptAnswersOneQuestionAtATimeAndTheCallbacksFollowInOrder) {
    ProgramResult r;
    auto rows = RunRide({"scene", "BLEServicesManager", "--frames", "25"}, R"({"permissions": {
        "android.permission.BLUETOOTH_SCAN": [[0.5, "grant"]],
        "android.permission.BLUETOOTH_ADVERTISE": [[0.2, "deny"]],
        "android.permission.BLUETOOTH_CONNECT": [[1.5, "deny-for-good"]]}})",
                        r);
    // Checked before the lines: a run that failed may leave no trace, and its error output says
    // more than a list that differs.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(PermissionLines(rows),
              (std::vector<std::string>{
                  "0.5 Permission " + kScan + " answered: granted",
                  "0.5 " + kScan + " PermissionCallbacks_PermissionGranted",
                  // Answered before it was asked: the answer comes as soon as it shows.
                  "0.5 Permission " + kAdvertise + " answered: denied",
                  "0.5 " + kAdvertise + " PermissionCallbacks_PermissionDenied",
                  "1.5 Permission " + kConnect + " answered: denied for good",
                  "1.5 " + kConnect + " PermissionDeniedAndDontAskAgain"}));
}

TEST(PermissionsProgram, ADenialForGoodIsNotAskedAgainOnTheNextVisitWhileAPlainDenialIs) {
    ProgramResult r;
    // The click at 0.2 opens the scene, Escape at 3.0 leaves it and the click at 3.5 opens it
    // again; 60 frames reach about 6 s, past the answer at 4.5. The spare "grant" for
    // BLUETOOTH_ADVERTISE is bait: if that permission were asked again, the second visit would
    // report it granted.
    auto rows = RunRide({"scene", "Scenes", "--frames", "60"}, R"({
        "input": {"click": [[0.2, "BLEServicesManager"], [3.5, "BLEServicesManager"]],
                  "keys": [[3.0, 3.1, "Escape"]]},
        "permissions": {
            "android.permission.BLUETOOTH_SCAN": [[0.5, "deny"], [4.5, "grant"]],
            "android.permission.BLUETOOTH_ADVERTISE": [[0.5, "deny-for-good"], [0.5, "grant"]],
            "android.permission.BLUETOOTH_CONNECT": [[0.5, "grant"]]}})",
                        r);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = PermissionLines(rows);
    const std::vector<std::string> firstVisit{
        "0.5 Permission " + kScan + " answered: denied",
        "0.5 " + kScan + " PermissionCallbacks_PermissionDenied",
        "0.5 Permission " + kAdvertise + " answered: denied for good",
        "0.5 " + kAdvertise + " PermissionDeniedAndDontAskAgain",
        "0.5 Permission " + kConnect + " answered: granted",
        "0.5 " + kConnect + " PermissionCallbacks_PermissionGranted"};
    // Six lines for the first visit and four for the second; the iterators below reach begin() +
    // 10, so a shorter list must stop the test here.
    ASSERT_GE(lines.size(), firstVisit.size() + 4) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), firstVisit);
    // The second visit asks again what was only denied; the rest answers without a question.
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + 6, lines.begin() + 10),
        (std::vector<std::string>{"4.5 Permission " + kScan + " answered: granted",
                                  "4.5 " + kScan + " PermissionCallbacks_PermissionGranted",
                                  "4.5 " + kAdvertise + " PermissionDeniedAndDontAskAgain",
                                  "4.5 " + kConnect + " PermissionCallbacks_PermissionGranted"}));
}

TEST(PermissionsProgram, TheGamesLocationRequestIsGrantedUnlessTheScriptAnswersIt) {
    ProgramResult plain, asked;
    // This script has no "permissions" section, so the request is granted at once, without a
    // question.
    auto plainRows = RunRide({"--frames", "5"}, R"({"input": {}})", plain);
    // An entry for the permission turns the same request into a question. 25 frames are needed to
    // get past the answer at 2.0.
    auto askedRows = RunRide(
        {"--frames", "25"},
        R"({"permissions": {"android.permission.ACCESS_COARSE_LOCATION": [[2.0, "deny-for-good"]]}})",
        asked);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(asked.exitCode, 0) << asked.err;
    EXPECT_EQ(PermissionLines(plainRows),
              (std::vector<std::string>{"0.1 Permission " + kLocation + " requested: granted"}));
    EXPECT_EQ(
        PermissionLines(askedRows),
        (std::vector<std::string>{"0.1 Permission " + kLocation + " requested: asking",
                                  "2.0 Permission " + kLocation + " answered: denied for good"}));
}

TEST(PermissionsProgram, ABadAnswerStopsTheRunNamingTheEntry) {
    ScratchDir dir;
    // The first entry is valid, so the message has to point past it, to index 1 counted from zero.
    dir.Write(
        "ride.json",
        R"({"permissions": {"android.permission.BLUETOOTH_SCAN": [[0, "grant"], [1, "ok"]]}})");
    auto r = RunTarnivo({"--headless", "--ride", "ride.json"}, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("ride.json: permissions.android.permission.BLUETOOTH_SCAN[1]: unknown "
                         "answer \"ok\" (expected \"grant\", \"deny\" or \"deny-for-good\")"),
              std::string::npos)
        << r.err;
}

TEST(PermissionsProgram, TheWindowDrawsTheQuestionOverTheSceneUnlessTheScriptAnswersIt) {
    // Must be set before either run starts: RunTarnivo takes the display variables away, and these
    // runs are not headless.
    ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    ScratchDir dir;
    dir.Write("granted.json", R"({"permissions": {
        "android.permission.BLUETOOTH_SCAN": [[0, "grant"]],
        "android.permission.BLUETOOTH_ADVERTISE": [[0, "grant"]],
        "android.permission.BLUETOOTH_CONNECT": [[0, "grant"]]}})");
    // Both runs share scene, frame count and size, so the two pictures can be compared pixel by
    // pixel.
    const std::vector<std::string> args{"scene", "BLEServicesManager", "--frames", "20", "--width",
                                        "640",   "--height",           "360"};
    // Takes its list by value, so the shared arguments go in front of a copy and args stays as it
    // is for the next call.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), args.begin(), args.end());
        return more;
    };
    auto asked = RunTarnivo(with({"--screenshot", "prompt.png", "--log", "asked.log"}), dir);
    auto scripted = RunTarnivo(
        with({"--ride", "granted.json", "--screenshot", "plain.png", "--log", "scripted.log"}),
        dir);
    ASSERT_EQ(asked.exitCode, 0) << asked.err;
    ASSERT_EQ(scripted.exitCode, 0) << scripted.err;
    EXPECT_EQ(dir.Read("asked.log").find("answered"), std::string::npos) << "nobody clicked";
    // BLUETOOTH_CONNECT is the last of the three to be asked, so its answer shows that the earlier
    // questions are over too.
    EXPECT_NE(dir.Read("scripted.log").find("Permission " + kConnect + " answered: granted"),
              std::string::npos);
    auto prompt = LoadPng(dir.File("prompt.png"));
    auto plain = LoadPng(dir.File("plain.png"));
    ASSERT_TRUE(prompt && plain);
    // The sample points below are fixed coordinates and only fit this width.
    ASSERT_EQ(prompt->width, 640);
    // The light panel across the middle of a 640 x 360 screen, above its title.
    auto light = [](const Png& png) {
        // Counts the near-white pixels on row 92 from x = 170 to 469; all three channels must be
        // above 230, so a bright but coloured pixel does not count.
        int n = 0;
        for (int x = 170; x < 470; ++x) {
            const unsigned char* p = png.at(x, 92);
            if (p[0] > 230 && p[1] > 230 && p[2] > 230) ++n;
        }
        return n;
    };
    // 470 - 170 = 300, so the panel must be unbroken along the whole stretch; one darker pixel
    // gives 299 and fails.
    EXPECT_EQ(light(*prompt), 300) << "no prompt panel";
    EXPECT_EQ(light(*plain), 0) << "a prompt though the script answered";
    // Around it the scene is dimmed.
    const unsigned char* dimmed = prompt->at(10, 350);
    const unsigned char* bare = plain->at(10, 350);
    // Compares the channel sums at one point near the lower left corner, away from the panel. The
    // comparison is strict, so the scene must not be black there: 0 against 0 would fail.
    EXPECT_LT(dimmed[0] + dimmed[1] + dimmed[2], bare[0] + bare[1] + bare[2]);
}

}  // namespace
}  // namespace Tarnivo::Testing
