// Helpers the target bodies share: taking settings off the front of a fuzz input, and cutting a
// stream into chunks at points the input chooses. Header-only; no product code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Tarnivo {

// Takes bytes off the front of an input; past the end it gives zeros, so every input is usable.
class FuzzBytes {
  public:
    explicit FuzzBytes(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint8_t U8() {
        if (data_.empty()) return 0;
        std::uint8_t b = data_[0];
        data_ = data_.subspan(1);
        return b;
    }
    std::uint16_t U16() {
        const std::uint16_t lo = U8();
        return static_cast<std::uint16_t>(lo | U8() << 8);
    }
    std::span<const std::uint8_t> Take(std::size_t n) {
        n = std::min(n, data_.size());
        auto out = data_.first(n);
        data_ = data_.subspan(n);
        return out;
    }
    std::span<const std::uint8_t> Rest() const { return data_; }

  private:
    std::span<const std::uint8_t> data_;
};

// The chunking header of the framing inputs: one byte k (0 to 15 cuts, the byte mod 16), then k
// little-endian u16 offsets into the stream (each mod the stream's size + 1).
struct FuzzChunking {
    static FuzzChunking Read(FuzzBytes& in) {
        FuzzChunking c;
        const int k = in.U8() % 16;
        for (int i = 0; i < k; ++i) c.offsets.push_back(in.U16());
        return c;
    }

    // The stream cut at the offsets; empty chunks are kept, a framer must take them too.
    std::vector<std::span<const std::uint8_t>> Cut(std::span<const std::uint8_t> stream) const {
        std::vector<std::size_t> at;
        for (std::uint16_t o : offsets) at.push_back(o % (stream.size() + 1));
        std::sort(at.begin(), at.end());
        std::vector<std::span<const std::uint8_t>> chunks;
        std::size_t from = 0;
        for (std::size_t to : at) {
            chunks.push_back(stream.subspan(from, to - from));
            from = to;
        }
        chunks.push_back(stream.subspan(from));
        return chunks;
    }

    std::vector<std::uint16_t> offsets;
};

}  // namespace Tarnivo
