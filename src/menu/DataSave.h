// DataSave: the records that outlive a run (best distance, the current run's coins, the advert
// flag) as class-level properties over the engine's preferences store. A key missing on read is
// first written with its default; every write is saved, through the engine's background writer
// (no frame waits for the disk). Needs a running engine; of the menus it touches only the in-game
// coin label.
#pragma once

#include <cstdint>

namespace Tarnivo {

class DataSave {
  public:
    DataSave() = delete;

    // Best distance in metres; stored as a 32-bit float under "Best" (default 0). A write keeps
    // it within 0 to kMostBest (NaN is not written); a stored value outside them (not a number,
    // infinite, below 0 or above the most) reads as no record, so it is replaced by the default.
    static double best();
    static void best(double value);
    // The advert flag; stored as 1 or 0 under "Ads" (default true). Only a stored 1 reads true.
    static bool Ads();
    static void Ads(bool value);
    // Diamonds of the current run under "Coins" (default 0). A write also shows the value on the
    // registered menu manager's coin label.
    static std::int32_t coins();
    static void coins(std::int32_t value);

    static constexpr const char* kBestKey = "Best";
    static constexpr const char* kAdsKey = "Ads";
    static constexpr const char* kCoinsKey = "Coins";
    // The longest distance a record holds, in metres: a million kilometres, more than any run
    // can ride (a course's distance grows by at most 1 km a second).
    static constexpr double kMostBest = 1e9;
};

}  // namespace Tarnivo
