// The pace of a window's frames. A window run hands its frames to a FrameLoop: the one place that
// decides when the next frame starts, so a platform whose frames are called back (a browser's
// requestAnimationFrame) replaces this and nothing else. The desktop loop keeps a cap in frames a
// second: the display's vsync keeps it where the swap really waits for it, otherwise the loop
// sleeps to each frame's deadline. It never spins. Knows nothing of windows or scenes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace Tarnivo {

class FrameLoop {
  public:
    virtual ~FrameLoop() = default;
    // Calls `frame` once a frame until it returns false.
    virtual void Run(const std::function<bool()>& frame) = 0;
};

// When the next frame is due under a cap: one period after the one before was due, so that the
// rate stays steady whatever each frame takes. A frame that starts late moves the deadlines on
// (the next is one period after it) instead of letting the frames after it come in a burst.
class FrameDeadline {
  public:
    using SteadyClock = std::chrono::steady_clock;
    explicit FrameDeadline(SteadyClock::duration period) : period_(period) {}
    // The time the next frame may start, given the time now: `now` itself when it is due already
    // (the first frame is).
    SteadyClock::time_point Next(SteadyClock::time_point now);

  private:
    SteadyClock::duration period_;
    std::optional<SteadyClock::time_point> due_;
};

// Whether a swap that was told to wait for vsync does. Xvfb, many virtual machines and some
// drivers take the swap interval and then wait for nothing: the frames then come faster than the
// display refreshes. Fed the time from each shown frame to the next (while nothing else holds
// them), it watches windows of kFrames frames; once more than half of a window's frames came
// sooner than kFastShare of the refresh period, vsync does not hold them, and that is final.
class VsyncCheck {
  public:
    static constexpr int kFrames = 30;
    static constexpr double kFastShare = 0.7;
    explicit VsyncCheck(double refreshPeriodSeconds) : refreshPeriod_(refreshPeriodSeconds) {}
    void FrameShown(double secondsSinceLast);
    bool holds() const { return holds_; }
    // The rate of the window that showed vsync not holding the frames (0 while it holds).
    double fpsSeen() const { return fpsSeen_; }

  private:
    double refreshPeriod_;
    int seen_ = 0, fast_ = 0;
    double seconds_ = 0;
    double fpsSeen_ = 0;
    bool holds_ = true;
};

// The desktop's loop: at most `fps` frames a second (0: as many as can be made). `vsyncFps` is the
// display's refresh rate when the swap was told to wait for vsync, 0 when it was not. A cap at or
// above that rate is left to vsync for as long as vsync holds the frames; a lower cap, or one with
// no vsync that works, sleeps to each frame's deadline.
class CappedFrameLoop final : public FrameLoop {
  public:
    CappedFrameLoop(double fps, double vsyncFps);
    void Run(const std::function<bool()>& frame) override;

    // Whether the cap is kept by sleeping (from the start, or since vsync was found not to work).
    bool sleeps() const { return deadline_.has_value(); }
    bool leftToVsync() const { return vsync_.has_value() && !deadline_; }
    // Called once, with the rate the frames came at, when vsync is found not to hold them and the
    // loop starts sleeping instead.
    void OnVsyncFailed(std::function<void(double fps)> callback) {
        onVsyncFailed_ = std::move(callback);
    }
    // The frames run and the wall-clock seconds they took, so far.
    long long frames() const { return frames_; }
    double seconds() const { return seconds_; }

  private:
    FrameDeadline::SteadyClock::duration period_{};
    std::optional<FrameDeadline> deadline_;
    std::optional<VsyncCheck> vsync_;
    std::function<void(double)> onVsyncFailed_;
    long long frames_ = 0;
    double seconds_ = 0;
};

}  // namespace Tarnivo
