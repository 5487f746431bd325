// The standard fitness values (Cross Trainer Data, Heart Rate Measurement) against their layouts
// read here afresh, field by field: a value is refused exactly when it is shorter than its flags
// announce, and the fields read sit where the layout puts them. The same bytes go to both.
#include <cmath>
#include <cstring>

#include "FuzzTargets.h"
#include "trainer/FitnessData.h"

namespace Tarnivo {

namespace {

// Works out the expected offsets from the flags alone, then compares presence and value of five
// fields with the decoder's answer.
void CheckCrossTrainer(const std::uint8_t* data, std::size_t size) {
    const Decoded<CrossTrainerData> d = DecodeCrossTrainerData({data, size});
    if (size < 3) {
        FuzzCheck(!d && d.refused.announced == 3, "a value cut in its flags announces 3 bytes");
        return;
    }
    // The flags are 24 bits, low byte first: bytes 04 01 00 give 0x0104, which sets bits 2 and 8.
    const std::uint32_t flags = data[0] | data[1] << 8 | data[2] << 16;
    // Offsets of the fields of interest, walking the layout in flag order.
    std::size_t at = 3, speed = 0, distance = 0, resistance = 0, power = 0, heart = 0;
    // Bit 0 works the other way round: clear means the field is there. An offset left at 0 means
    // absent, which is unambiguous because fields start at 3. With flags 0x000004, speed sits at
    // 3, distance at 5, and the value needs 8 bytes.
    auto field = [&](int bit, std::size_t bytes, std::size_t* offset) {
        const bool present = bit == 0 ? (flags & 1) == 0 : (flags >> bit & 1) != 0;
        if (!present) return;
        if (offset) *offset = at;
        at += bytes;
    };
    // The calls must stay in ascending bit order, since each one moves the start of the next.
    // Fields passed with nullptr are not compared but still take up their bytes.
    field(0, 2, &speed);
    field(1, 2, nullptr);
    field(2, 3, &distance);
    field(3, 4, nullptr);
    field(4, 2, nullptr);
    field(5, 4, nullptr);
    field(6, 4, nullptr);
    field(7, 2, &resistance);
    field(8, 2, &power);
    field(9, 2, nullptr);
    field(10, 5, nullptr);
    field(11, 1, &heart);
    field(12, 1, nullptr);
    field(13, 2, nullptr);
    field(14, 2, nullptr);
    // Bytes beyond the announced length are no reason to refuse.
    FuzzCheck(d.value.has_value() == (size >= at), "refused exactly when short");
    if (!d) {
        FuzzCheck(d.refused.length == size && d.refused.announced == at, "refusal lengths");
        return;
    }
    const CrossTrainerData& v = *d.value;
    FuzzCheck(v.speedKmh.has_value() == (speed != 0), "speed present when bit 0 is clear");
    // Hundredths of a km/h: bytes C4 09 are 2500, so 25.0. The comparison is exact, so the decoder
    // has to arrive at the same double.
    if (speed) FuzzCheck(*v.speedKmh == (data[speed] | data[speed + 1] << 8) / 100.0, "speed");
    FuzzCheck(v.distanceM.has_value() == (distance != 0), "distance presence");
    if (distance) {
        FuzzCheck(
            *v.distanceM == static_cast<std::uint32_t>(data[distance] | data[distance + 1] << 8 |
                                                       data[distance + 2] << 16),
            "distance");
    }
    FuzzCheck(v.resistance.has_value() == (resistance != 0), "resistance presence");
    if (resistance) {
        // The cast makes the 16 bits signed: FF FF is -1, not 65535.
        FuzzCheck(*v.resistance ==
                      static_cast<std::int16_t>(data[resistance] | data[resistance + 1] << 8),
                  "resistance");
    }
    FuzzCheck(v.powerW.has_value() == (power != 0), "power presence");
    if (power)
        FuzzCheck(*v.powerW == static_cast<std::int16_t>(data[power] | data[power + 1] << 8),
                  "power");
    FuzzCheck(v.heartRateBpm.has_value() == (heart != 0), "heart rate presence");
    if (heart) FuzzCheck(*v.heartRateBpm == data[heart], "heart rate");
}

void CheckHeartRate(const std::uint8_t* data, std::size_t size) {
    const Decoded<HeartRateMeasurement> d = DecodeHeartRateMeasurement({data, size});
    if (size == 0) {
        FuzzCheck(!d && d.refused.announced == 1, "an empty value announces its flags byte");
        return;
    }
    const bool wide = (data[0] & 1) != 0;
    // Flags byte, a rate of one or two bytes, and two more when bit 3 is set: flags 0x09 need 1 +
    // 2 + 2 = 5. Other flag bits add nothing to the required length.
    const std::size_t announced = 1 + (wide ? 2 : 1) + ((data[0] & 8) != 0 ? 2 : 0);
    FuzzCheck(d.value.has_value() == (size >= announced), "refused exactly when short");
    if (!d) {
        FuzzCheck(d.refused.length == size && d.refused.announced == announced, "refusal lengths");
        return;
    }
    FuzzCheck(d.value->bpm == (wide ? data[1] | data[2] << 8 : data[1]), "rate");
    // Bit 2 decides first, and bit 1 counts only when it is set: 0x02 is NotSupported, 0x04
    // NotDetected, 0x06 Detected.
    const SensorContact contact = (data[0] & 4) == 0   ? SensorContact::NotSupported
                                  : (data[0] & 2) != 0 ? SensorContact::Detected
                                                       : SensorContact::NotDetected;
    FuzzCheck(d.value->contact == contact, "contact bits");
}

void CheckRawSpeed(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(double)) return;
    double kmh;
    // The bytes are taken as a double unfiltered, so NaN, infinities and negative speeds reach the
    // conversion as well.
    std::memcpy(&kmh, data, sizeof kmh);
    const std::int32_t raw = RawSpeedFromKmh(kmh);
    FuzzCheck(raw >= 0, "never a negative raw speed");
    // Divides by 3.6 for metres per second, then counts eighths: 36 km/h is 10 m/s, raw 80. Half a
    // unit of tolerance allows only rounding to nearest. Below 1e6 km/h the result stays near 2.2
    // million, well inside an int32; outside this range only the sign is checked.
    if (std::isfinite(kmh) && kmh > 0 && kmh < 1e6)
        FuzzCheck(std::abs(raw - kmh / 3.6 * 8) <= 0.5, "the nearest raw speed");
}

}  // namespace

// The three checks share no state and each starts at the first byte, so their order does not
// matter.
int FuzzFitnessValues(const std::uint8_t* data, std::size_t size) {
    CheckCrossTrainer(data, size);
    CheckHeartRate(data, size);
    CheckRawSpeed(data, size);
    return 0;
}

}  // namespace Tarnivo
