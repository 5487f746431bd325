// The radio registry: the backends it lists, how `auto` ranks and asks them, how a `--trainer`
// text is read, and the radios its factories make.
#include <gtest/gtest.h>

#include <cstdlib>

#include "LinkFixture.h"
#include "platform/bluetooth/BluetoothError.h"
#include "platform/bluetooth/RadioRegistry.h"
#include "platform/bluetooth/sim/SimRadio.h"

namespace Tarnivo {
namespace {

// Exercises the radio registry from its entries down to the radios they make. The rules for
// choosing a radio and for reading a text are checked by tables: a struct holds one case, a
// parameterised test runs it and a list supplies the rows. The `auto` rules run on entries built
// in the test, so they do not depend on which radios the machine has; the other tests use the
// registered entries. The factory tests build on LinkFixture, because they install radios, open
// links and reset the state that BluetoothLink shares.
TEST(RadioRegistry, ListsEveryBackendByNameAndRefusesASecondOfAName) {
    std::vector<std::string> names;
    for (const auto* e : RadioRegistry::All()) {
        names.push_back(e->name);
        EXPECT_EQ(RadioRegistry::Find(e->name), e);
        EXPECT_FALSE(e->description.empty()) << e->name;
        EXPECT_TRUE(e->make && e->probe && e->describe) << e->name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"bluez", "sim", "tcp"}));
    // Find matches the whole name exactly, case included. "auto" is a word of Parse and not an
    // entry, and the colon of "tcp:" is not stripped here.
    for (const char* missing : {"", "SIM", "auto", "BlueZ", "tcp:"}) {
        EXPECT_EQ(RadioRegistry::Find(missing), nullptr) << missing;
    }

    const RadioRegistry::Entry* sim = RadioRegistry::Find("sim");
    // A copy, so that a refused Register that still overwrote the entry in place would be noticed;
    // the pointer alone would look unchanged.
    const std::string description = sim->description;
    EXPECT_FALSE(RadioRegistry::Register({.name = "sim", .description = "another"}));
    EXPECT_EQ(RadioRegistry::Find("sim"), sim);
    EXPECT_EQ(sim->description, description);
    EXPECT_EQ(RadioRegistry::Choices(), "auto, bluez, sim or tcp:HOST[:PORT]");
}

TEST(RadioRegistry, AutoChoosesTheSimRadioWhereNoAdapterAnswersAndNeverAPeerServer) {
    // A bus that is not there: no BlueZ answers.
    setenv("TARNIVO_BLUEZ_BUS", "unix:path=/nonexistent/tarnivo-no-bus", 1);
    EXPECT_FALSE(RadioRegistry::Find("bluez")->probe());
    EXPECT_TRUE(RadioRegistry::Find("sim")->probe());
    EXPECT_FALSE(RadioRegistry::Find("tcp")->probe());
    RadioRegistry::AutoChoice choice = RadioRegistry::ChooseAuto();
    ASSERT_NE(choice.entry, nullptr);
    EXPECT_EQ(choice.entry->name, "sim");
    // The silent names stand in the order asked. "tcp" is among them although "sim" was chosen, so
    // both others rank before the sim radio.
    EXPECT_EQ(choice.silent, (std::vector<std::string>{"bluez", "tcp"}));
}

struct Candidate {
    std::string name;
    int rank;
    bool answers;
    // When this is false the entry gets no probe function at all, and `answers` has no effect.
    bool hasProbe = true;
};

struct AutoCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    std::string what;
    std::vector<Candidate> candidates;  // in the order given to ChooseAuto
    std::string chosen;                 // "" for none
    std::vector<std::string> silent;
};

class ChooseAutoTable : public ::testing::TestWithParam<AutoCase> {};

TEST_P(ChooseAutoTable, AsksByRankAndStopsAtTheFirstThatAnswers) {
    std::vector<std::string> asked;
    std::vector<RadioRegistry::Entry> entries;
    for (const Candidate& c : GetParam().candidates) {
        RadioRegistry::Entry e{.name = c.name, .autoOrder = c.rank};
        if (c.hasProbe) {
            // The probes share `asked` by reference, which puts their calls into one ordered list;
            // the name and the answer are copied, since each probe needs its own.
            e.probe = [&asked, name = c.name, answers = c.answers] {
                asked.push_back(name);
                return answers;
            };
        }
        entries.push_back(std::move(e));
    }
    std::vector<const RadioRegistry::Entry*> pointers;
    // The addresses are taken only once `entries` is complete: a push_back may move the elements
    // and leave earlier pointers dangling.
    for (const auto& e : entries) pointers.push_back(&e);

    RadioRegistry::AutoChoice choice = RadioRegistry::ChooseAuto(pointers);
    EXPECT_EQ(choice.entry ? choice.entry->name : "", GetParam().chosen);
    EXPECT_EQ(choice.silent, GetParam().silent);
    // Nothing after the chosen one is asked.
    std::vector<std::string> expectedAsked;
    // Rebuilds the expected calls from the row: the silent names in their order, less those
    // without a probe, then the chosen one. For "ALineWithoutAProbeNeverAnswers", "bare" is silent
    // but cannot be called, so just "x" is expected.
    for (const std::string& name : GetParam().silent) {
        for (const Candidate& c : GetParam().candidates) {
            if (c.name == name && c.hasProbe) expectedAsked.push_back(name);
        }
    }
    if (!GetParam().chosen.empty()) expectedAsked.push_back(GetParam().chosen);
    EXPECT_EQ(asked, expectedAsked);
}

// Rows list candidates out of order where the order matters. In "LowerRankWins" "late" (9) comes
// first, yet "early" (1) is asked first and answers, so nothing is silent. In "TiesGoByName" both
// have rank 3 and "a" wins although "b" is listed before it.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseAutoTable,
    ::testing::Values(
        AutoCase{"LowerRankWins", {{"late", 9, true}, {"early", 1, true}}, "early", {}},
        AutoCase{"SilentOnesAreSkipped",
                 {{"real", 1, false}, {"net", 5, false}, {"virtual", 9, true}},
                 "virtual",
                 {"real", "net"}},
        AutoCase{"TiesGoByName", {{"b", 3, true}, {"a", 3, true}}, "a", {}},
        AutoCase{"ALineWithoutAProbeNeverAnswers",
                 {{"bare", 1, true, false}, {"x", 2, true}},
                 "x",
                 {"bare"}},
        AutoCase{"NoneAnswers", {{"a", 1, false}, {"b", 2, false}}, "", {"a", "b"}},
        AutoCase{"NoneRegistered", {}, "", {}}),
    [](const auto& info) { return info.param.what; });

struct ParseCase {
    std::string text;
    bool ok;
    std::string name;      // the entry's name; "" for auto
    std::string argument;  // or, when !ok, a part of the error
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ReadsAutoANameOrANameWithItsArgument) {
    const ParseCase& c = GetParam();
    std::string error;
    auto request = RadioRegistry::Parse(c.text, error);
    // Has to be an ASSERT: the lines below dereference the request, which is empty for a refused
    // text.
    ASSERT_EQ(request.has_value(), c.ok) << c.text << ": " << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.argument), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(request->automatic, c.name.empty());
    // An automatic request carries no entry, so a null entry is compared as the empty name.
    EXPECT_EQ(request->entry ? request->entry->name : "", c.name);
    EXPECT_EQ(request->argument, c.argument);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseTable,
    ::testing::Values(ParseCase{"auto", true, "", ""}, ParseCase{"sim", true, "sim", ""},
                      ParseCase{"tcp:127.0.0.1:7070", true, "tcp", "127.0.0.1:7070"},
                      // The address is the factory's to judge, not the parser's.
                      ParseCase{"tcp:nowhere", true, "tcp", "nowhere"},
                      ParseCase{"bluez", true, "bluez", ""},
                      ParseCase{
                          "wifi", false, "",
                          "no radio named \"wifi\"; expected auto, bluez, sim or tcp:HOST[:PORT]"},
                      ParseCase{"", false, "", "no radio named \"\""},
                      ParseCase{"Sim", false, "", "no radio named \"Sim\""},
                      ParseCase{"tcp", false, "", "expected tcp:HOST[:PORT]"},
                      ParseCase{"tcp:", false, "", "expected tcp:HOST[:PORT]"},
                      ParseCase{"sim:fast", false, "", "sim takes nothing after it"},
                      ParseCase{"auto:sim", false, "", "auto takes nothing after it"}));

class RadioFactories : public LinkFixture {};

TEST_F(RadioFactories, TheSimRadioServesTheVirtualDevicesThroughThePackage) {
    std::unique_ptr<Radio> radio = RadioRegistry::Find("sim")->make("");
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->Kind(), "sim");
    EXPECT_EQ(RadioRegistry::Describe(*radio), "virtual (sim)");
    // Taken before the move, which empties `radio`. Comparing addresses then shows that the very
    // object handed over is the one in use.
    Radio* made = radio.get();
    BluetoothLink::InstallRadio(std::move(radio));
    ASSERT_EQ(&BluetoothLink::LocalRadio(), made);
    BluetoothLink& link = Connected("Elliptical", true);
    EXPECT_FALSE(link.Services().empty());
}

// The package holds no virtual devices of its own: the radio it starts with is the registry's
// fallback, and a reset puts the sim radio's standard devices back under a fresh one.
TEST_F(RadioFactories, ThePackageStartsOnTheFallbackAndAResetRestoresTheSimDevices) {
    EXPECT_EQ(RadioRegistry::MakeFallback()->Kind(), "sim");
    EXPECT_EQ(BluetoothLink::LocalRadio().Kind(), "sim");
    // An untouched world that supplies the standard values to compare with after the reset.
    VirtualPeerWorld standard;
    // Derived from the standard speed, so it differs from it whatever that is; a reset that left
    // the speed alone cannot pass.
    const std::int32_t pedalled = standard.Trainer().SpeedAt(0.0) + 37;
    SimWorld().Trainer().SetPedalledSpeed(pedalled);
    ASSERT_EQ(SimWorld().Trainer().SpeedAt(0.0), pedalled);
    SimWorld().AddChatDevice("Extra Pad", -40);
    BluetoothLink::LocalAdapter().switches = {{0.0, false}};
    // Without this check the search after the reset would also succeed if the device had never
    // been added.
    ASSERT_NE(SimWorld().Find("Extra Pad"), nullptr);

    BluetoothLink::ResetForTesting();
    EXPECT_EQ(SimWorld().Find("Extra Pad"), nullptr);
    EXPECT_TRUE(BluetoothLink::LocalAdapter().switches.empty());
    // The switch set above carried time 0.0 and false, so the tick uses that same time: the radio
    // must come out enabled because the list was emptied.
    BluetoothLink::Tick(0.0);
    EXPECT_TRUE(BluetoothLink::LocalRadio().Enabled());
    // The new local radio serves the new world, not the one the reset let go.
    BluetoothLink& link = Connected("Elliptical", true);
    EXPECT_FALSE(link.Services().empty());
    EXPECT_EQ(SimWorld().Trainer().SpeedAt(0.0), standard.Trainer().SpeedAt(0.0));
}

TEST_F(RadioFactories, TheTcpRadioReachesTheAddressGivenOrRefusesIt) {
    const RadioRegistry::Entry* tcp = RadioRegistry::Find("tcp");
    // The first element names std::pair and thereby fixes the list's type for the braced ones
    // after it. An address without a port is described with 47800, and "localhost" by its number.
    for (auto [argument, described] : {std::pair{"127.0.0.1:7070", "tcp 127.0.0.1:7070"},
                                       {"10.0.0.2", "tcp 10.0.0.2:47800"},
                                       {"localhost", "tcp 127.0.0.1:47800"}}) {
        std::unique_ptr<Radio> radio = tcp->make(argument);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->Kind(), "tcp");
        EXPECT_EQ(RadioRegistry::Describe(*radio), described);
    }
    for (const char* bad : {"peers.invalid", "127.0.0.1:0", "1.2.3"}) {
        // A try block in place of EXPECT_THROW, because the message must also quote the refused
        // address. ADD_FAILURE records a missing throw and lets the loop go on to the other
        // addresses.
        try {
            tcp->make(bad);
            ADD_FAILURE() << bad << " was taken";
        } catch (const BluetoothError& e) {
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace Tarnivo
