// The fuzz target bodies: one function per reader of outside input, called with raw bytes by the
// libFuzzer programs (fuzz/FuzzMain.cpp) and by test_fuzz, which replays the kept corpus and every
// crash input found so far in the ordinary build. A body returns 0 and calls FuzzCheck for the
// properties it checks: a broken property aborts, so the fuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Tarnivo {

using FuzzBody = int (*)(const std::uint8_t* data, std::size_t size);

// The ride script text: ParseRideScript, then the device sections on a fresh peer world.
int FuzzRideScript(const std::uint8_t* data, std::size_t size);
// The course file text: ParseCourse.
int FuzzCourse(const std::uint8_t* data, std::size_t size);
// The prefs file: Load, Save, Load again; both loads must hold the same values and a second Save
// must write the same bytes.
int FuzzPrefs(const std::uint8_t* data, std::size_t size);
// Bytes a client sent to the peer server: the stream assembler (whole and byte by byte must cut
// the same messages), then each payload read the way the server reads that message type, and the
// fields written back must give the same payload.
int FuzzPeerServer(const std::uint8_t* data, std::size_t size);
// The same for bytes the server sent to a client (the TCP radio's side).
int FuzzPeerClient(const std::uint8_t* data, std::size_t size);
// The framings. Input: a chunking header (FuzzChunking), the framing's settings, the stream. The
// stream fed whole, cut at the header's points and byte by byte must give the same messages.
int FuzzTerminatorFraming(const std::uint8_t* data, std::size_t size);
int FuzzFixedLengthFraming(const std::uint8_t* data, std::size_t size);
int FuzzLengthFraming(const std::uint8_t* data, std::size_t size);
// A framer written only against StreamFramer (byte-stuffed messages), and the pass-through one.
int FuzzCustomFramer(const std::uint8_t* data, std::size_t size);
// The trainer's speed and battery values against a reading of the layout written here.
int FuzzTrainerValues(const std::uint8_t* data, std::size_t size);
// The cross trainer's and the heart-rate strap's standard values against their layouts read
// field by field, and the console's speed in raw units.
int FuzzFitnessValues(const std::uint8_t* data, std::size_t size);
// A ride file: RideFromJson; a ride read writes back to the same ride, and exports as FIT and TCX.
int FuzzRideFile(const std::uint8_t* data, std::size_t size);
// A classic board's SDP answer: the serial port channel read from it, and a well-formed record
// with the input ahead of its protocol list.
int FuzzSdpAnswer(const std::uint8_t* data, std::size_t size);
// The service table the page hands the web radio: within its bounds, and only words of the input.
int FuzzWebServiceTable(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
    std::string_view name;  // the folder under fuzz/corpus/ and fuzz/regressions/
    FuzzBody body;
};

// Every target, by the name scripts/fuzz and the corpus folders use.
std::span<const FuzzTarget> FuzzTargets();

// Aborts with the message on stderr when ok is false. Not an assert: it stays in every build.
void FuzzCheck(bool ok, std::string_view what);

}  // namespace Tarnivo
