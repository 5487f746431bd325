/*
 * Paces a frame loop, either by sleeping until deadlines a fixed period apart or by leaving the
 * wait to vsync. While vsync is relied on, frame times are checked, and if they come too fast the
 * loop changes over to deadlines for good.
 */
#include "platform/time/FrameLoop.h"

#include <thread>

namespace Tarnivo {

namespace {

// A cap this close to the display's rate, or above it, is what vsync gives.
constexpr double kVsyncShare = 0.98;

}  // namespace

FrameDeadline::SteadyClock::time_point FrameDeadline::Next(SteadyClock::time_point now) {
    if (!due_) {
        due_ = now;
    } else {
        *due_ += period_;
        // A late frame restarts the schedule instead of being caught up by a burst. With a period
        // of 20 ms and a last deadline of 100, a call at 110 gives 120, one at 135 gives 135.
        if (*due_ < now) due_ = now;
    }
    return *due_;
}

void VsyncCheck::FrameShown(double secondsSinceLast) {
    if (!holds_) return;
    ++seen_;
    seconds_ += secondsSinceLast;
    if (secondsSinceLast < kFastShare * refreshPeriod_) ++fast_;
    if (seen_ < kFrames) return;
    // Needs a majority of fast frames, so a few short ones do not end the reliance on vsync.
    if (2 * fast_ > kFrames) {
        holds_ = false;
        fpsSeen_ = seconds_ > 0 ? kFrames / seconds_ : 0;
    }
    seen_ = fast_ = 0;
    seconds_ = 0;
}

CappedFrameLoop::CappedFrameLoop(double fps, double vsyncFps) {
    // Neither member is set, so Run never waits.
    if (fps <= 0) return;
    period_ = std::chrono::duration_cast<FrameDeadline::SteadyClock::duration>(
        std::chrono::duration<double>(1.0 / fps));
    if (vsyncFps > 0 && fps >= kVsyncShare * vsyncFps) {
        vsync_.emplace(1.0 / vsyncFps);
    } else {
        deadline_.emplace(period_);
    }
}

void CappedFrameLoop::Run(const std::function<bool()>& frame) {
    using SteadyClock = FrameDeadline::SteadyClock;
    const SteadyClock::time_point start = SteadyClock::now();
    SteadyClock::time_point last = start;
    for (;;) {
        if (deadline_) std::this_thread::sleep_until(deadline_->Next(SteadyClock::now()));
        if (!frame()) break;
        const SteadyClock::time_point shown = SteadyClock::now();
        ++frames_;
        seconds_ = std::chrono::duration<double>(shown - start).count();
        // The first frame's time is the start-up's, not a swap's.
        if (vsync_ && !deadline_ && frames_ > 1) {
            vsync_->FrameShown(std::chrono::duration<double>(shown - last).count());
            if (!vsync_->holds()) {
                deadline_.emplace(period_);
                if (onVsyncFailed_) onVsyncFailed_(vsync_->fpsSeen());
            }
        }
        last = shown;
    }
}

}  // namespace Tarnivo
