// Reading the trace the end-to-end runs write: one JSON row a frame, its game time, its log lines,
// and the sample scenes run headless with a ride script. Readers only: what a row must hold is
// each test's own business, and nothing here asserts beyond a missing row.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/Program.h"

namespace Tarnivo::Testing {

// Every row of a trace, in order.
std::vector<nlohmann::json> Rows(const std::string& text);

// A row's game time in tenths ("0.6"): rows of 0.1 s frames are told apart by it, free of the
// rounding a sum of tenths carries.
std::string Tenths(double t);
std::string Tenths(const nlohmann::json& row);

// "0.4 warning Failed to connect": a [level, text] line of `row` with the row's time.
std::string TimedLine(const nlohmann::json& row, const nlohmann::json& line);

struct LogLine {
    double t;
    std::string level, text;
};

// Every line logged, in order, with the game time of its row.
std::vector<LogLine> LogLines(const std::vector<nlohmann::json>& rows);

// Whether `text` was logged at `level` in any row.
bool Logged(const std::vector<nlohmann::json>& rows, const std::string& level,
            const std::string& text);

// The index of the first row at or after game time t; rows.size() when there is none.
std::size_t FirstRowAt(const std::vector<nlohmann::json>& rows, double t);

// A ride script under tests/e2e/rides/samples/.
std::string SampleRide(const std::string& name);

struct SceneRun {
    ProgramResult result;
    std::vector<nlohmann::json> rows;  // the quit row left off: the scene is gone by then
};

// `tarnivo scene NAME --headless`, the `settings` given, on a ride with a trace, then `extra`.
SceneRun RunScene(const std::string& scene, const std::string& rideFile,
                  const std::vector<std::string>& extra = {},
                  const std::vector<std::string>& settings = {});

}  // namespace Tarnivo::Testing
