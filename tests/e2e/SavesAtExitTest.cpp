// The program's saves leave the frames but not the program: a headless run that ends in a run (the
// frame limit) has the ride of that run and the records on disk when it exits, and tells the
// ride's save before it ends (in the trace's quit row, after every frame).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "platform/prefs/Prefs.h"
#include "rides/RideStore.h"

namespace Tarnivo::Testing {
namespace {

TEST(SavesAtExit, AHeadlessRunEndedInARunExitsWithItsRideAndRecordsOnDisk) {
    ScratchDir dir;
    dir.Write("ride.json", R"({"trainer": {"speed": [[0, 80]], "battery": [[0, 90]]},
                               "input": {"click": [[1.0, "playButton"]]}})");
    const ProgramResult r =
        RunTarnivo({"play", "--headless", "--frames", "720", "--ride", "ride.json", "--rides",
                    "rides", "--prefs", "prefs.json", "--trace", "trace.jsonl"},
                   dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<std::string> warnings;
    const auto rides = RideStore(dir.File("rides")).List(warnings);
    ASSERT_EQ(rides.size(), 1u);
    EXPECT_GE(rides[0].ride.samples.size(), 9u);

    Prefs prefs(dir.File("prefs.json"));
    ASSERT_TRUE(prefs.Load());
    EXPECT_TRUE(prefs.HasKey("Coins"));

    const auto rows = Rows(dir.Read("trace.jsonl"));
    ASSERT_FALSE(rows.empty());
    const nlohmann::json& quit = rows.back();
    ASSERT_TRUE(quit.value("quit", false));
    bool told = false;
    for (const auto& line : quit["log"]) {
        told = told || line[1].get<std::string>().rfind("ride saved: ", 0) == 0;
    }
    EXPECT_TRUE(told) << quit.dump();
}

}  // namespace
}  // namespace Tarnivo::Testing
