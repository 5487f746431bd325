#include "trainer/FtmsControl.h"

#include <algorithm>
#include <string>

#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

// Frame times are sums of binary fractions: a wait that ends a rounding error late has ended.
constexpr double kSlack = 1e-9;

std::string OpName(std::uint8_t op) {
    switch (op) {
        case FtmsControl::kRequestControl:
            return "Request Control";
        case FtmsControl::kSetTargetResistance:
            return "Set Target Resistance Level";
        case FtmsControl::kStartOrResume:
            return "Start or Resume";
        default:
            return "op code " + std::to_string(op);
    }
}

}  // namespace

FtmsControl::FtmsControl(Writer write) : write_(std::move(write)) {}

std::string_view FtmsControl::StateText(State state) {
    switch (state) {
        case State::Idle:
            return "idle";
        case State::Requesting:
            return "requesting control";
        case State::Starting:
            return "starting";
        case State::InControl:
            return "in control";
        case State::NoControl:
            return "no control";
    }
    return "idle";
}

std::uint8_t FtmsControl::ResistanceOf(int level) {
    return static_cast<std::uint8_t>(std::clamp(level, 0, kTopFrictionLevel) * 10);
}

void FtmsControl::OnConnected() {
    connected_ = true;
    queue_.clear();
    state_ = State::Requesting;
    Queue({kRequestControl});
    Queue({kStartOrResume});
    if (friction_) Queue({kSetTargetResistance, ResistanceOf(*friction_)});
}

void FtmsControl::OnDisconnected() {
    connected_ = false;
    queue_.clear();
    state_ = State::Idle;
}

void FtmsControl::SetFriction(int level) {
    friction_ = level;
    if (!connected_) return;
    const std::uint8_t target = ResistanceOf(level);
    // A resistance not yet written is replaced: only the newest one matters to the rider.
    if (!queue_.empty() && queue_.back().tries == 0 &&
        queue_.back().bytes[0] == kSetTargetResistance) {
        queue_.back().bytes[1] = target;
        return;
    }
    Queue({kSetTargetResistance, target});
}

void FtmsControl::Queue(std::vector<std::uint8_t> bytes) {
    queue_.push_back({std::move(bytes)});
}

void FtmsControl::OnIndication(std::span<const std::uint8_t> value) {
    if (value.size() < 3 || value[0] != kResponse) return;
    Answered(value[1], value[2]);
}

void FtmsControl::Answered(std::uint8_t op, std::uint8_t result) {
    // Only the answer to the request in flight counts; a late or stray one is dropped.
    if (!connected_ || queue_.empty() || queue_.front().tries == 0 || queue_.front().bytes[0] != op)
        return;
    queue_.pop_front();
    if (result != kSuccess) {
        Log::Warning("Fitness machine refused " + OpName(op) + " (result " +
                     std::to_string(result) + ")");
        // Without control or a started machine nothing else will be answered.
        if (op == kRequestControl || op == kStartOrResume) state_ = State::NoControl;
        return;
    }
    if (op == kRequestControl && state_ == State::Requesting) state_ = State::Starting;
    if (op == kStartOrResume && state_ == State::Starting) state_ = State::InControl;
}

void FtmsControl::GiveUp() {
    Log::Info("Fitness machine did not answer " + OpName(queue_.front().bytes[0]) + " after " +
              std::to_string(kTries) + " tries: going on without answers");
    queue_.pop_front();
    state_ = State::NoControl;
}

void FtmsControl::Tick(double t) {
    if (!connected_) return;
    while (!queue_.empty()) {
        if (state_ == State::NoControl) {
            // Taken out first: a writer may queue more while it writes.
            std::deque<Request> due;
            due.swap(queue_);
            for (Request& r : due) write_(std::move(r.bytes));
            return;
        }
        Request& r = queue_.front();
        if (r.tries > 0 && t + kSlack < r.writtenAt + kAnswerWait) return;
        if (r.tries == kTries) {
            GiveUp();
            continue;
        }
        ++r.tries;
        r.writtenAt = t;
        write_(r.bytes);
        return;
    }
}

}  // namespace Tarnivo
