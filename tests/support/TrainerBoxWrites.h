// What the virtual trainer box was written, for the tests that ride it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/bluetooth/peers/TrainerBox.h"

namespace Tarnivo::Testing {

// The box's writes from index `from` on, as (characteristic, text).
inline std::vector<std::pair<std::string, std::string>> BoxWritesSince(const TrainerBox& box,
                                                                       std::size_t from) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto& w = box.Writes();
    for (std::size_t i = from; i < w.size(); ++i) out.emplace_back(w[i].characteristic, w[i].text);
    return out;
}

}  // namespace Tarnivo::Testing
