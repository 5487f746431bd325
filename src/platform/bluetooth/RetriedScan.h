// RetriedScan: one owner's search by scanning on a link that keeps going when a scan cannot start
// (the adapter off, scans refused, no server client): refused, it is due again a second later,
// and the owner's per-frame step starts it then. It also knows whether a scan it started is still
// under way, so that the owner's clean-up stops its own scan and no one else's. Depends on
// BluetoothLink only; the owner passes the game time and decides when a retry is wanted.
#pragma once

#include "platform/bluetooth/BluetoothLink.h"

namespace Tarnivo {

class RetriedScan {
  public:
    // Seconds of game time between a refused scan and the next try.
    static constexpr double kRetrySeconds = 1.0;

    enum class Outcome {
        Started,
        Refused,       // the first refusal since a scan last started (or Cancel): worth a word
        StillRefused,  // refused again in the same spell
    };

    // Starts a scan on the link now (game time `now`, seconds); refused, a retry is due
    // kRetrySeconds later.
    Outcome Start(BluetoothLink& link, double now) {
        lastTry_ = now;
        if (link.Scan()) {
            due_ = false;
            refused_ = false;
            running_ = true;
            return Outcome::Started;
        }
        due_ = true;
        const bool first = !refused_;
        refused_ = true;
        return first ? Outcome::Refused : Outcome::StillRefused;
    }
    // Whether a refused scan is to be tried again by game time `now`.
    bool Due(double now) const { return due_ && now - lastTry_ >= kRetrySeconds; }
    // Whether the last try was refused and none has started since.
    bool Refused() const { return refused_; }
    // The link raised the end of a scan.
    void Ended() { running_ = false; }
    // No retry is wanted any more (the link connected, the user closed it).
    void Cancel() {
        due_ = false;
        refused_ = false;
    }
    // Clean-up: the scan this search started, if it still runs, raises nothing more.
    void Stop(BluetoothLink& link) {
        Cancel();
        if (running_) link.StopScan();
        running_ = false;
    }

  private:
    double lastTry_ = 0;
    bool due_ = false;
    bool refused_ = false;
    bool running_ = false;
};

}  // namespace Tarnivo
