/*
 * Drives an engine for a few fixed steps with a TraceWriter attached as observer, then reads the
 * file back as one JSON object per line and compares rows. A scripted behaviour supplies the log
 * lines and ends the run, so the row count and contents are known beforehand. Further tests call
 * the writer by hand to see when it holds log lines, check the error of a failed open, and compare
 * JsonWriter's text directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/log/Log.h"
#include "platform/trace/TraceWriter.h"
#include "support/EngineTestSupport.h"

namespace Tarnivo::Testing {
namespace {

class Chatty : public Cloneable<Chatty, Behaviour> {
  public:
    void Update() override {
        // The quotes inside the message make the trace escape them. Logged in frame 2, it must
        // turn up in rows[1].
        if (engine().time().frameCount() == 2) Log::Warning("second \"frame\"");
        // Quitting in frame 3 makes the third Step the last one.
        if (engine().time().frameCount() == 3) engine().Quit();
    }
    void OnApplicationQuit() override { Log::Info("bye"); }
};

std::vector<nlohmann::json> ReadRows(const std::string& path) {
    std::vector<nlohmann::json> rows;
    std::ifstream in(path);
    // A half-written line makes parse throw, which fails the test; a file that can't be opened
    // gives no rows, which the size checks catch.
    for (std::string line; std::getline(in, line);) rows.push_back(nlohmann::json::parse(line));
    return rows;
}

TEST(Trace, OneRowPerFrameWithItsLogThenAQuitRowFlushedAsItGoes) {
    // The process id keeps test processes running at the same time from sharing a file.
    auto path = (std::filesystem::temp_directory_path() /
                 ("tarnivo-trace-" + std::to_string(::getpid()) + ".jsonl"))
                    .string();
    auto engine = MakeEngine(0.25);
    TraceWriter trace;
    std::string error;
    ASSERT_TRUE(trace.Open(path, error)) << error;
    int calls = 0;
    // The callback runs once per row, the quit row included: three frames and the quit make calls
    // 4.
    trace.AddField("extra",
                   [&](JsonWriter& w) { w.BeginObject().Field("calls", ++calls).EndObject(); });
    engine->AddObserver(&trace);
    engine->LoadSceneNow("t", [](Scene& s) { s.CreateGameObject("c").AddComponent<Chatty>(); });

    engine->Step();
    engine->Step();
    // Readable before the run ends: a crash would leave these rows.
    auto partial = ReadRows(path);
    ASSERT_EQ(partial.size(), 2u);
    EXPECT_EQ(partial[1]["log"], nlohmann::json::parse(R"([["warning", "second \"frame\""]])"));

    engine->Step();
    ASSERT_TRUE(engine->ended());
    auto rows = ReadRows(path);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["frame"], 1);
    EXPECT_DOUBLE_EQ(rows[0]["t"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(rows[2]["dt"].get<double>(), 0.25);
    // Frame 3 gets its ordinary row although Quit was called in it; the quit row follows, repeats
    // frame number 3 and carries what OnApplicationQuit logged.
    EXPECT_FALSE(rows[2].contains("quit"));
    EXPECT_EQ(rows[3]["quit"], true);
    EXPECT_EQ(rows[3]["frame"], 3);
    EXPECT_EQ(rows[3]["log"], nlohmann::json::parse(R"([["info", "bye"]])"));
    EXPECT_EQ(rows[3]["extra"]["calls"], 4);
    std::filesystem::remove(path);
}

// A run without a trace must not keep its log: a long ride would hold every line it ever logged.
TEST(Trace, HoldsLogLinesOnlyWhileAFileIsOpen) {
    TraceWriter never;
    TraceWriter failed;
    std::string error;
    EXPECT_FALSE(failed.Open("/nonexistent-folder/trace.jsonl", error));
    for (int i = 0; i < 1000; ++i) Log::Warning("speed from bkm 80");
    EXPECT_EQ(never.heldLogLines(), 0u);
    EXPECT_EQ(failed.heldLogLines(), 0u);

    auto path = (std::filesystem::temp_directory_path() /
                 ("tarnivo-trace-held-" + std::to_string(::getpid()) + ".jsonl"))
                    .string();
    auto engine = MakeEngine(0.25);
    TraceWriter open;
    ASSERT_TRUE(open.Open(path, error)) << error;
    Log::Info("kept");
    // The same text twice must stay two entries, not be merged.
    Log::Info("kept");
    EXPECT_EQ(open.heldLogLines(), 2u);
    // No observer is registered here, so this direct call is what writes the row and empties the
    // held lines.
    open.OnFrame(*engine);
    EXPECT_EQ(open.heldLogLines(), 0u);
    auto rows = ReadRows(path);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["log"], nlohmann::json::parse(R"([["info", "kept"], ["info", "kept"]])"));
    std::filesystem::remove(path);
}

TEST(Trace, AnUnwritablePathIsAnErrorNamingIt) {
    TraceWriter trace;
    std::string error;
    EXPECT_FALSE(trace.Open("/nonexistent-folder/trace.jsonl", error));
    EXPECT_NE(error.find("/nonexistent-folder/trace.jsonl"), std::string::npos);
}

TEST(JsonWriter, EscapesTextAndWritesNumbersInShortestForm) {
    JsonWriter w;
    w.BeginObject()
        .Field("text", std::string("a\"b\\c\n\x01"))
        .Field("half", 0.5)
        .Field("third", 1.0f / 3.0f)
        .Field("nan", std::nan(""))
        .Key("list")
        .BeginArray()
        .Value(1)
        .Value(true)
        .Null()
        .EndArray()
        .EndObject();
    // The float third is widened to double, hence 0.3333333432674408; NaN has no JSON form and
    // becomes null.
    EXPECT_EQ(
        w.str(),
        R"({"text":"a\"b\\c\n\u0001","half":0.5,"third":0.3333333432674408,"nan":null,"list":[1,true,null]})");
    EXPECT_TRUE(nlohmann::json::accept(w.str()));
}

}  // namespace
}  // namespace Tarnivo::Testing
