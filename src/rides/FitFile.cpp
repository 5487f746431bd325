#include "rides/FitFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Tarnivo {

namespace {

// Base types: the byte a field definition names its type with, and the field's size.
struct BaseType {
    uint8_t id;
    uint8_t size;
};
constexpr BaseType kEnum{0x00, 1};
constexpr BaseType kUint8{0x02, 1};
constexpr BaseType kUint16{0x84, 2};
constexpr BaseType kUint32{0x86, 4};
constexpr BaseType kUint32z{0x8C, 4};

// Global message numbers.
constexpr uint16_t kFileIdMessage = 0;
constexpr uint16_t kSessionMessage = 18;
constexpr uint16_t kLapMessage = 19;
constexpr uint16_t kRecordMessage = 20;
constexpr uint16_t kEventMessage = 21;
constexpr uint16_t kDeviceInfoMessage = 23;
constexpr uint16_t kActivityMessage = 34;

// Field numbers every message shares.
constexpr uint8_t kTimestamp = 253;
constexpr uint8_t kMessageIndex = 254;

// Enumerated values.
constexpr uint8_t kFileTypeActivity = 4;
constexpr uint16_t kManufacturerDevelopment = 255;
constexpr uint16_t kProduct = 1;
constexpr uint16_t kSoftwareVersion = 100;  // 1.00, in hundredths
constexpr uint32_t kSerialNumber = 1;
constexpr uint8_t kEventTimer = 0;
constexpr uint8_t kEventSession = 8;
constexpr uint8_t kEventLap = 9;
constexpr uint8_t kEventActivity = 26;
constexpr uint8_t kEventTypeStart = 0;
constexpr uint8_t kEventTypeStop = 1;
constexpr uint8_t kEventTypeStopAll = 4;
constexpr uint8_t kSportFitnessEquipment = 4;
constexpr uint8_t kSubSportElliptical = 15;
constexpr uint8_t kLapTriggerManual = 0;
constexpr uint8_t kSessionTriggerActivityEnd = 0;
constexpr uint8_t kActivityTypeManual = 0;

// The profile the messages follow (21.40) and the protocol (2.0).
constexpr uint16_t kProfileVersion = 2140;
constexpr uint8_t kProtocolVersion = 0x20;
constexpr uint8_t kHeaderSize = 14;

// The values that mean "no value" for the unsigned types.
constexpr uint32_t kInvalidUint8 = 0xFF;
constexpr uint32_t kInvalidUint16 = 0xFFFF;
constexpr uint32_t kInvalidUint32 = 0xFFFFFFFF;

struct Field {
    uint8_t number;
    BaseType type;
    uint32_t value;
};

// Scaled to the field's units and kept below the type's "no value" value.
uint32_t Scaled(double value, double scale, uint32_t invalid) {
    const double v = std::round(value * scale);
    if (!std::isfinite(v) || v <= 0) return 0;
    return v >= double(invalid) ? invalid - 1 : uint32_t(v);
}

uint32_t FitTime(int64_t unixSeconds) {
    return uint32_t(std::clamp<int64_t>(unixSeconds - kFitEpoch, 0, kInvalidUint32 - 1));
}

class FitWriter {
  public:
    // A definition message for the local message type when its fields differ from the last one
    // given for it, then the data message.
    void Message(uint8_t local, uint16_t global, const std::vector<Field>& fields) {
        std::vector<uint8_t> layout{uint8_t(global & 0xFF), uint8_t(global >> 8)};
        for (const auto& f : fields)
            layout.insert(layout.end(), {f.number, f.type.size, f.type.id});
        if (defined_.size() <= local) defined_.resize(local + 1);
        if (defined_[local] != layout) {
            data_.push_back(char(0x40 | local));  // a definition message
            data_.push_back(0);                   // reserved
            data_.push_back(0);                   // little-endian fields
            data_.push_back(char(layout[0]));
            data_.push_back(char(layout[1]));
            data_.push_back(char(fields.size()));
            data_.append(layout.begin() + 2, layout.end());
            defined_[local] = std::move(layout);
        }
        data_.push_back(char(local));
        for (const auto& f : fields) {
            for (int i = 0; i < f.type.size; ++i)
                data_.push_back(char((f.value >> (8 * i)) & 0xFF));
        }
    }

    std::string File() const {
        std::string header;
        auto put = [&header](uint32_t value, int size) {
            for (int i = 0; i < size; ++i) header.push_back(char((value >> (8 * i)) & 0xFF));
        };
        put(kHeaderSize, 1);
        put(kProtocolVersion, 1);
        put(kProfileVersion, 2);
        put(uint32_t(data_.size()), 4);
        header += ".FIT";
        put(FitCrc(header), 2);
        std::string file = header + data_;
        const uint16_t crc = FitCrc(file);
        file.push_back(char(crc & 0xFF));
        file.push_back(char(crc >> 8));
        return file;
    }

  private:
    std::string data_;
    std::vector<std::vector<uint8_t>> defined_;
};

}  // namespace

uint16_t FitCrc(std::string_view bytes, uint16_t crc) {
    // CRC-16 with the reflected polynomial 0xA001, bit by bit.
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
        }
    }
    return crc;
}

namespace {

uint32_t OrInvalid(std::optional<int> value, uint32_t invalid) {
    return value ? Scaled(*value, 1, invalid) : invalid;
}

// The lap's and the session's shared totals; the session numbers its speed, heart-rate, cadence
// and power fields one higher than the lap.
std::vector<Field> Summary(const RideTotals& t, uint16_t index, uint8_t event, uint8_t speedField) {
    const uint32_t elapsed = Scaled(double(t.elapsedSeconds), 1000, kInvalidUint32);
    const uint32_t timer = Scaled(double(t.timerSeconds), 1000, kInvalidUint32);
    std::vector<Field> fields{
        {kTimestamp, kUint32, FitTime(t.endTime)},
        {kMessageIndex, kUint16, index},
        {0, kEnum, event},
        {1, kEnum, kEventTypeStop},
        {2, kUint32, FitTime(t.startTime)},
        {7, kUint32, elapsed},
        {8, kUint32, timer},
        {9, kUint32, Scaled(t.distance, 100, kInvalidUint32)},
        // Unknown unless the console counted them: 0 would be a value.
        {11, kUint16, OrInvalid(t.calories, kInvalidUint16)},
        {speedField, kUint16, Scaled(t.averageSpeed, 1000, kInvalidUint16)},
        {uint8_t(speedField + 1), kUint16, Scaled(t.maxSpeed, 1000, kInvalidUint16)},
        {uint8_t(speedField + 2), kUint8, OrInvalid(t.averageHeartRate, kInvalidUint8)},
        {uint8_t(speedField + 3), kUint8, OrInvalid(t.maxHeartRate, kInvalidUint8)},
        {uint8_t(speedField + 4), kUint8, OrInvalid(t.averageCadence, kInvalidUint8)},
        {uint8_t(speedField + 5), kUint8, OrInvalid(t.maxCadence, kInvalidUint8)},
        {uint8_t(speedField + 6), kUint16, OrInvalid(t.averagePower, kInvalidUint16)},
        {uint8_t(speedField + 7), kUint16, OrInvalid(t.maxPower, kInvalidUint16)}};
    return fields;
}

}  // namespace

std::string EncodeFit(const Ride& ride) {
    const RideTotals totals = Totals(ride);
    const uint32_t start = FitTime(totals.startTime);
    const uint32_t end = FitTime(totals.endTime);
    std::vector<RideLap> laps = Laps(ride);
    if (laps.empty()) laps.push_back({{}, 0, 0, totals});

    // The timer's events; a ride that tells none (a file of before) ran from start to end.
    std::vector<RideEvent> timer;
    for (const RideEvent& e : ride.events) {
        if (e.kind != RideEventKind::Lap) timer.push_back(e);
    }
    if (timer.empty()) {
        timer = {{totals.startTime, RideEventKind::TimerStart, {}},
                 {totals.endTime, RideEventKind::TimerStop, {}}};
    }

    FitWriter fit;
    fit.Message(0, kFileIdMessage,
                {{0, kEnum, kFileTypeActivity},
                 {1, kUint16, kManufacturerDevelopment},
                 {2, kUint16, kProduct},
                 {3, kUint32z, kSerialNumber},
                 {4, kUint32, start}});
    fit.Message(1, kDeviceInfoMessage,
                {{kTimestamp, kUint32, start},
                 {0, kUint8, 0},  // the creator: the device that wrote the file
                 {2, kUint16, kManufacturerDevelopment},
                 {4, kUint16, kProduct},
                 {5, kUint16, kSoftwareVersion}});
    std::size_t nextEvent = 0;
    // The timer's events up to `time` (those of the same second too, unless only a stop after
    // the records of that second is due).
    const auto eventsUpTo = [&](int64_t time, bool stopsToo) {
        for (; nextEvent < timer.size(); ++nextEvent) {
            const RideEvent& e = timer[nextEvent];
            const bool stop = e.kind == RideEventKind::TimerStop;
            if (e.time > time || (e.time == time && stop && !stopsToo)) break;
            fit.Message(2, kEventMessage,
                        {{kTimestamp, kUint32, FitTime(e.time)},
                         {0, kEnum, kEventTimer},
                         {1, kEnum, stop ? kEventTypeStopAll : kEventTypeStart}});
        }
    };
    for (std::size_t l = 0; l < laps.size(); ++l) {
        const RideLap& lap = laps[l];
        for (std::size_t i = lap.firstSample; i < lap.endSample; ++i) {
            const RideSample& s = ride.samples[i];
            eventsUpTo(s.time, false);
            // A record of the time, the distance, the speed while the trainer is connected
            // (nothing was ridden without it) and what else is known of that second; a field
            // without a value is left out, and the record's definition is written again only
            // when its shape changes.
            std::vector<Field> record{{kTimestamp, kUint32, FitTime(s.time)},
                                      {5, kUint32, Scaled(s.distance, 100, kInvalidUint32)}};
            if (s.trainerSpeed)
                record.push_back({6, kUint16, Scaled(s.speed, 1000, kInvalidUint16)});
            if (s.heartRate) record.push_back({3, kUint8, Scaled(*s.heartRate, 1, kInvalidUint8)});
            if (s.cadence) record.push_back({4, kUint8, Scaled(*s.cadence, 1, kInvalidUint8)});
            if (s.power) record.push_back({7, kUint16, Scaled(*s.power, 1, kInvalidUint16)});
            fit.Message(3, kRecordMessage, record);
        }
        // The lap ends where the next begins; the last with the ride, after the timer's stop.
        if (l + 1 == laps.size()) eventsUpTo(totals.endTime, true);
        std::vector<Field> message = Summary(lap.totals, uint16_t(l), kEventLap, 13);
        message.insert(message.end(), {{24, kEnum, kLapTriggerManual},
                                       {25, kEnum, kSportFitnessEquipment},
                                       {39, kEnum, kSubSportElliptical}});
        fit.Message(5, kLapMessage, message);
    }
    eventsUpTo(std::numeric_limits<int64_t>::max(), true);
    std::vector<Field> session = Summary(totals, 0, kEventSession, 14);
    session.insert(session.end(), {{5, kEnum, kSportFitnessEquipment},
                                   {6, kEnum, kSubSportElliptical},
                                   {25, kUint16, 0},  // first lap
                                   {26, kUint16, uint32_t(laps.size())},
                                   {28, kEnum, kSessionTriggerActivityEnd}});
    fit.Message(6, kSessionMessage, session);
    fit.Message(7, kActivityMessage,
                {{kTimestamp, kUint32, end},
                 {0, kUint32, Scaled(double(totals.timerSeconds), 1000, kInvalidUint32)},
                 {1, kUint16, 1},  // sessions
                 {2, kEnum, kActivityTypeManual},
                 {3, kEnum, kEventActivity},
                 {4, kEnum, kEventTypeStop}});
    return fit.File();
}

}  // namespace Tarnivo
