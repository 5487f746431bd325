// `--trainer` through the radio registry: the help names every registered radio, a text naming
// none is refused before anything runs, and a ride logs the radio it is on and shows it on the
// main menu.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/Program.h"
#include "e2e/TraceRows.h"
#include "platform/bluetooth/RadioRegistry.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;

TEST(TrainerRadio, HelpNamesEveryRegisteredRadioAndWhatAutoDoes) {
    const std::string line = HelpEntry("--trainer");
    ASSERT_NE(line, "");
    EXPECT_NE(line.find("auto (the default"), std::string::npos) << line;
    for (const auto* radio : RadioRegistry::All()) {
        EXPECT_NE(line.find(radio->Usage() + ", " + radio->description), std::string::npos)
            << radio->name << " in: " << line;
    }
}

struct BadTrainer {
    std::string text;
    std::string message;  // on stderr
};

class BadTrainerText : public ::testing::TestWithParam<BadTrainer> {};

TEST_P(BadTrainerText, IsRefusedWithExitCodeTwoAndNothingRun) {
    ScratchDir dir;
    auto r = RunTarnivo(
        {"--headless", "--frames", "5", "--trainer", GetParam().text, "--trace", "trace.jsonl"},
        dir);
    ExpectRefusedBeforeRunning(r, dir, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadTrainerText,
    ::testing::Values(
        BadTrainer{
            "wifi",
            "--trainer: no radio named \"wifi\"; expected auto, bluez, sim or tcp:HOST[:PORT]"},
        // The tests' runs see no BlueZ (tests/e2e/Program.cpp points them at a bus that is not
        // there).
        BadTrainer{"bluez", "no Bluetooth adapter answers on the system bus"},
        BadTrainer{"tcp", "--trainer: expected tcp:HOST[:PORT]"},
        BadTrainer{"sim:fast", "--trainer: sim takes nothing after it"},
        // The address is the TCP radio's to judge; a name is looked up before the run, and one
        // under .invalid never resolves.
        BadTrainer{"tcp:peers.invalid",
                   "tarnivo: --trainer tcp:peers.invalid: \"peers.invalid\" does not resolve to "
                   "an address"},
        BadTrainer{"tcp:peers.invalid:47800", "\"peers.invalid\" does not resolve"},
        BadTrainer{"tcp:bad_name",
                   "tarnivo: --trainer tcp:bad_name: \"bad_name\" is not a "
                   "server address"},
        BadTrainer{"tcp:10.0.0.256", "\"10.0.0.256\" is not a server address"}));

struct TrainerChoice {
    std::vector<std::string> trainer;  // the --trainer option, if any
    std::string logged;                // the radio's line on the console
    std::string label;                 // the main menu's radioLabel
};

class TrainerChoices : public ::testing::TestWithParam<TrainerChoice> {};

TEST_P(TrainerChoices, RideHeadlessLoggingTheRadioAndShowingItOnTheMenu) {
    ScratchDir dir;
    std::vector<std::string> args{"play", "--headless", "--frames", "20", "--trace", "trace.jsonl"};
    args.insert(args.end(), GetParam().trainer.begin(), GetParam().trainer.end());
    auto r = RunTarnivo(args, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("[info] " + GetParam().logged + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("] radio: ", r.err.find("] radio: ") + 1), std::string::npos)
        << "one radio line: " << r.err;

    auto rows = Rows(dir.Read("trace.jsonl"));
    ASSERT_EQ(rows.size(), 21u);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        ASSERT_EQ(rows[i]["bridge"]["radio"], GetParam().label) << "frame " << rows[i]["frame"];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrainerChoices,
    ::testing::Values(
        TrainerChoice{
            {}, "radio: auto chose sim (no other radio responded)", "Trainer: virtual (sim)"},
        TrainerChoice{{"--trainer", "auto"},
                      "radio: auto chose sim (no other radio responded)",
                      "Trainer: virtual (sim)"},
        TrainerChoice{{"--trainer", "sim"}, "radio: sim (as asked)", "Trainer: virtual (sim)"},
        // Nothing listens at port 1: the label names the server all the same.
        TrainerChoice{{"--trainer", "tcp:127.0.0.1:1"},
                      "radio: tcp:127.0.0.1:1 (as asked)",
                      "Trainer: tcp 127.0.0.1:1"},
        // A host name is looked up; the label shows the address it stands for.
        TrainerChoice{{"--trainer", "tcp:localhost:1"},
                      "radio: tcp:localhost:1 (as asked)",
                      "Trainer: tcp 127.0.0.1:1"}));

}  // namespace
}  // namespace Tarnivo::Testing
