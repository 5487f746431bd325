// A ride script's trainer section for a box that keeps going out of range: away for a moment at a
// fixed interval, its speed and battery changed while it is away (so a value read after a return
// can only have come through the new connection) and the battery changed once more while it is
// connected (a notification). With what the game should read after each return.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace Tarnivo::Testing {

struct DroppingBox {
    // The sim radio's scan (1 s), then its connect attempt (0.2 s): a return is connected within
    // this, give or take a frame or two.
    static constexpr double kScanAndConnect = 1.0 + 0.2;

    int count = 100;
    double first = 4.0;        // game time of the first drop
    double every = 2.0;        // from one drop to the next
    double away = 0.4;         // out of range for this long
    double levelChange = 1.5;  // after each drop, the battery level changes again

    double AwayAt(int k) const { return first + k * every; }
    double BackAt(int k) const { return AwayAt(k) + away; }
    // The raw speed from drop k on.
    static int SpeedAfter(int k) { return 16 + k % 5; }
    // Every battery level the link should report, in order: the first connection's read, then for
    // each return the read on connecting and the notified change.
    std::vector<int> Levels() const {
        std::vector<int> levels{90};
        for (int k = 0; k < count; ++k) levels.insert(levels.end(), {20 + k, 130 + k});
        return levels;
    }

    std::string Section() const {
        std::ostringstream present, speed, battery;
        present << "[[0, true]";
        speed << "[[0, " << SpeedAfter(0) << "]";
        battery << "[[0, 90]";
        for (int k = 0; k < count; ++k) {
            present << ", [" << AwayAt(k) << ", false], [" << BackAt(k) << ", true]";
            speed << ", [" << AwayAt(k) << ", " << SpeedAfter(k) << "]";
            battery << ", [" << AwayAt(k) << ", " << 20 + k << "], [" << AwayAt(k) + levelChange
                    << ", " << 130 + k << "]";
        }
        return R"({"present": )" + present.str() + R"(], "speed": )" + speed.str() +
               R"(], "battery": )" + battery.str() + "]}";
    }
};

}  // namespace Tarnivo::Testing
