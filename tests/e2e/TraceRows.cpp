/*
 * Turns a program run into JSON rows that tests can query. RunScene runs a scene in a scratch
 * folder and parses the trace it leaves there; Rows parses trace text a test already holds.
 * LogLines, Logged and FirstRowAt then walk those rows in order. Each line must be valid JSON,
 * since json::parse throws on anything else, a blank line included.
 */
#include "e2e/TraceRows.h"

#include <cstdio>
#include <sstream>

namespace Tarnivo::Testing {

using nlohmann::json;

std::vector<json> Rows(const std::string& text) {
    std::vector<json> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) rows.push_back(json::parse(line));
    return rows;
}

std::string Tenths(double t) {
    char out[16];
    std::snprintf(out, sizeof out, "%.1f", t);
    return out;
}

std::string Tenths(const json& row) {
    return Tenths(row["t"].get<double>());
}

std::string TimedLine(const json& row, const json& line) {
    return Tenths(row) + " " + line[0].get<std::string>() + " " + line[1].get<std::string>();
}

std::vector<LogLine> LogLines(const std::vector<json>& rows) {
    std::vector<LogLine> out;
    for (const json& r : rows) {
        for (const json& l : r["log"]) out.push_back({r["t"], l[0], l[1]});
    }
    return out;
}

bool Logged(const std::vector<json>& rows, const std::string& level, const std::string& text) {
    for (const json& r : rows) {
        for (const json& l : r["log"]) {
            if (l[0] == level && l[1] == text) return true;
        }
    }
    return false;
}

std::size_t FirstRowAt(const std::vector<json>& rows, double t) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The slack absorbs rounding in summed frame times: ten steps of 0.1 add up to
        // 0.9999999999999999, which still counts as reaching t = 1.
        if (rows[i]["t"].get<double>() >= t - 1e-9) return i;
    }
    return rows.size();
}

std::string SampleRide(const std::string& name) {
    return std::string(TARNIVO_SOURCE_DIR) + "/tests/e2e/rides/samples/" + name;
}

SceneRun RunScene(const std::string& scene, const std::string& rideFile,
                  const std::vector<std::string>& extra, const std::vector<std::string>& settings) {
    ScratchDir dir;
    std::vector<std::string> args{"scene", scene, "--headless"};
    args.insert(args.end(), settings.begin(), settings.end());
    for (const char* a : {"--ride", rideFile.c_str(), "--trace", "trace.jsonl"}) args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    SceneRun run{RunTarnivo(args, dir), {}};
    std::istringstream in(dir.Read("trace.jsonl"));
    for (std::string line; std::getline(in, line);) {
        json row = json::parse(line);
        // A row without the key counts as an ordinary one, so only a row whose quit is true is
        // dropped.
        if (!row.value("quit", false)) run.rows.push_back(std::move(row));
    }
    return run;
}

}  // namespace Tarnivo::Testing
