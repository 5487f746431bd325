// The trainer's value decoding against the layout read here byte by byte: speed is bytes 0 to 3,
// signed, least significant first; battery is the last byte.
#include "FuzzTargets.h"
#include "trainer/TrainerValues.h"

namespace Tarnivo {

int FuzzTrainerValues(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> value(data, size);

    const std::optional<std::int32_t> speed = DecodeTrainerSpeed(value);
    FuzzCheck(speed.has_value() == (size >= 4), "speed present exactly from four bytes on");
    if (speed) {
        std::int64_t expected = 0;
        for (int i = 3; i >= 0; --i) expected = expected * 256 + data[i];
        if (expected >= (std::int64_t{1} << 31)) expected -= std::int64_t{1} << 32;
        FuzzCheck(*speed == expected, "speed is bytes 0-3, signed little-endian");
    }

    const std::optional<std::uint8_t> battery = DecodeTrainerBattery(value);
    FuzzCheck(battery.has_value() == (size > 0), "battery present for any non-empty value");
    if (battery) FuzzCheck(*battery == data[size - 1], "battery is the last byte");
    return 0;
}

}  // namespace Tarnivo
