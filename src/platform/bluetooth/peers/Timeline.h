// A value scripted by game time: [[t, value], ...], each value held until the next entry, the
// initial value before the first. Used by the virtual peers' ride-script settings. Plain data; no
// clock of its own, no threads.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace Tarnivo {

template <typename T>
class Timeline {
  public:
    explicit Timeline(T initial = T{}) : initial_(initial) {}

    // Replaces the script; entries sorted by time (seconds), times never decreasing.
    void Set(std::vector<std::pair<double, T>> entries) { entries_ = std::move(entries); }
    // One value for all time.
    void SetConstant(T value) {
        entries_.clear();
        initial_ = value;
    }

    // The value at game time t (seconds): the last entry at or before t, else the initial value.
    T At(double t) const {
        auto it = std::upper_bound(entries_.begin(), entries_.end(), t,
                                   [](double time, const auto& e) { return time < e.first; });
        return it == entries_.begin() ? initial_ : std::prev(it)->second;
    }

  private:
    T initial_;
    std::vector<std::pair<double, T>> entries_;
};

}  // namespace Tarnivo
