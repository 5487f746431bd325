#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/Program.h"

namespace Tarnivo::Testing {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

Lines Split(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The console's lines with every "(repeated N times)" written out as N copies of the line it
// follows; other output on stderr is left out.
Lines Expand(const Lines& console) {
    Lines out;
    for (const std::string& line : console) {
        if (line.empty() || line[0] != '[') continue;
        const auto close = line.find("] ");
        const std::string prefix = line.substr(0, close + 2);
        const std::string text = line.substr(close + 2);
        if (text.rfind("(repeated ", 0) == 0 && text.size() > 16 &&
            text.compare(text.size() - 7, 7, " times)") == 0 && !out.empty()) {
            const int n = std::stoi(text.substr(10));
            for (int i = 0; i < n; ++i) out.push_back(out.back());
            continue;
        }
        out.push_back(line);
    }
    return out;
}

// A headless ride logs the bridge's speed warning every frame: the console shows each run of it
// once with its count, while the log file and the trace keep every line, and the count still held
// when the program ends is on the console too. The radio's line, logged before the trace opens, is
// the first of the file's.
TEST(ConsoleLog, RepeatsCollapseOnTheConsoleWhileTheFileAndTheTraceKeepEveryLine) {
    ScratchDir dir;
    dir.Write("ride.json", R"({"trainer": {"speed": [[0, 80]], "battery": [[0, 90]]},
                               "input": {"click": [[2.0, "playButton"]]}})");
    auto r = RunTarnivo({"play", "--headless", "--frames", "900", "--ride", "ride.json", "--log",
                         "run.log", "--trace", "trace.jsonl"},
                        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const Lines file = Split(dir.Read("run.log"));
    Lines traced;
    for (const std::string& row : Split(dir.Read("trace.jsonl"))) {
        const json parsed = json::parse(row);
        for (auto& l : parsed["log"]) {
            traced.push_back("[" + l[0].get<std::string>() + "] " + l[1].get<std::string>());
        }
    }
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.front(), "[info] radio: auto chose sim (no other radio responded)");
    EXPECT_EQ(traced, Lines(file.begin() + 1, file.end()));
    const auto speedLines = std::count_if(file.begin(), file.end(), [](const std::string& l) {
        return l.rfind("[warning] speed from bkm ", 0) == 0;
    });
    EXPECT_GT(speedLines, 800);

    const Lines console = Split(r.err);
    EXPECT_EQ(Expand(console), file);
    EXPECT_LT(console.size() * 5, file.size()) << r.err;
    EXPECT_NE(r.err.find("] (repeated "), std::string::npos);
}

}  // namespace
}  // namespace Tarnivo::Testing
