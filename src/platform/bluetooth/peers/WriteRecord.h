// The writes a virtual peer keeps for inspection (tests, the trace): oldest first, bounded both by
// count and by the bytes they hold, so a client writing large values costs the server a bounded
// amount of memory however long it writes. Plain data; no threads.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace Tarnivo {

template <typename T>
class WriteRecord {
  public:
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::size_t kMaxBytes = 1 << 20;

    // Keeps `entry`, holding `bytes` of data, and drops the oldest entries beyond the bounds. An
    // entry over kMaxBytes on its own is still kept (the newest is always there to be seen).
    void Add(T entry, std::size_t bytes) {
        entries_.push_back(std::move(entry));
        sizes_.push_back(bytes);
        bytes_ += bytes;
        std::size_t drop = 0;
        std::size_t held = bytes_;
        while (entries_.size() - drop > 1 &&
               (entries_.size() - drop > kMaxEntries || held > kMaxBytes)) {
            held -= sizes_[drop++];
        }
        if (drop == 0) return;
        // In one step, so a record kept full costs one move per dropped entry, not the whole
        // record.
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(drop));
        sizes_.erase(sizes_.begin(), sizes_.begin() + static_cast<std::ptrdiff_t>(drop));
        bytes_ = held;
    }
    const std::vector<T>& Entries() const { return entries_; }
    // The bytes the kept entries hold.
    std::size_t Bytes() const { return bytes_; }

  private:
    std::vector<T> entries_;
    std::vector<std::size_t> sizes_;
    std::size_t bytes_ = 0;
};

}  // namespace Tarnivo
