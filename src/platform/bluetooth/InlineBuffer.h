// A short run of trivially copyable values (a characteristic value, a UUID text) kept in place up
// to N elements and on the heap only beyond: what the event path from a radio to the game carries,
// so a report of a usual size costs no allocation on its way. No threads, no engine.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Tarnivo {

template <typename T, std::size_t N>
class InlineBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    InlineBuffer() = default;
    explicit InlineBuffer(std::span<const T> values) { Assign(values); }

    // Replaces the contents; the heap is used (and its room kept) only for runs longer than N.
    void Assign(std::span<const T> values) {
        size_ = values.size();
        if (size_ <= N) {
            std::copy(values.begin(), values.end(), inline_.begin());
        } else {
            heap_.assign(values.begin(), values.end());
        }
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* data() const { return size_ <= N ? inline_.data() : heap_.data(); }
    std::span<const T> Span() const { return {data(), size_}; }

  private:
    std::array<T, N> inline_{};
    std::vector<T> heap_;
    std::size_t size_ = 0;
};

// A characteristic value: notifications of the usual devices hold at most 20 bytes, a value at
// most 512.
using GattValueBuffer = InlineBuffer<std::uint8_t, 32>;

// A UUID text as the caller spelled it: the canonical form has 36 characters; any longer text
// (no UUID at all) goes to the heap.
class UuidTextBuffer {
  public:
    UuidTextBuffer() = default;
    explicit UuidTextBuffer(std::string_view text) { Assign(text); }
    void Assign(std::string_view text) { chars_.Assign({text.data(), text.size()}); }
    std::string_view View() const { return {chars_.data(), chars_.size()}; }

  private:
    InlineBuffer<char, 36> chars_;
};

}  // namespace Tarnivo
