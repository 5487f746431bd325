// The client side of a fitness machine's control point: takes control after connecting, starts
// the machine, and turns friction levels into target resistance levels. Requests go out through a
// writer the owner gives; the owner feeds in the control point's indications and ticks it with game
// time. Consoles that never answer are given up on after three tries of a second each: from then on
// requests are written without waiting ("no control"). Never blocks, owns no link, no threads.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Tarnivo {

class FtmsControl {
  public:
    // Control point op codes and the response op code.
    static constexpr std::uint8_t kRequestControl = 0x00;
    static constexpr std::uint8_t kSetTargetResistance = 0x04;
    static constexpr std::uint8_t kStartOrResume = 0x07;
    static constexpr std::uint8_t kResponse = 0x80;
    static constexpr std::uint8_t kSuccess = 0x01;
    // Seconds of game time a request waits for its response, and writes of it before giving up.
    static constexpr double kAnswerWait = 1.0;
    static constexpr int kTries = 3;
    // Friction levels above this ask for the same resistance (the target is one byte of tenths).
    static constexpr int kTopFrictionLevel = 25;

    enum class State {
        Idle,        // not connected
        Requesting,  // Request Control written, waiting for its answer
        Starting,    // control granted, Start/Resume on its way
        InControl,   // started: resistance requests are answered
        NoControl,   // the console did not answer (or refused): requests go out unanswered
    };

    using Writer = std::function<void(std::vector<std::uint8_t>)>;
    explicit FtmsControl(Writer write);

    // The link connected: the handshake starts at the next Tick; a friction level set before is
    // asked for again after it.
    void OnConnected();
    // The link went away: nothing more is written until the next OnConnected.
    void OnDisconnected();
    // A value indicated on the control point (responses; anything else is ignored).
    void OnIndication(std::span<const std::uint8_t> value);
    // Asks for the resistance of this friction level; while requests queue only the newest
    // resistance waits.
    void SetFriction(int level);
    // Game time (seconds): writes what is due.
    void Tick(double t);

    State GetState() const { return state_; }
    // The state as the status line shows it: "requesting control", "no control", ...
    static std::string_view StateText(State state);
    // The Set Target Resistance Level value (tenths) of a friction level: level × 10, levels
    // clamped to 0..kTopFrictionLevel.
    static std::uint8_t ResistanceOf(int level);

  private:
    struct Request {
        std::vector<std::uint8_t> bytes;
        int tries = 0;
        double writtenAt = 0;
    };
    void Queue(std::vector<std::uint8_t> bytes);
    void Answered(std::uint8_t op, std::uint8_t result);
    void GiveUp();

    Writer write_;
    State state_ = State::Idle;
    bool connected_ = false;
    std::deque<Request> queue_;  // front: the request in flight, once written
    std::optional<int> friction_;
};

}  // namespace Tarnivo
