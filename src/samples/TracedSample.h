// TracedSample: what a sample behaviour shows a person, told to the per-frame trace: the material
// colours it sets, the texts of its labels and the console it keeps. A sample behaviour derives
// from it beside Behaviour; the trace asks every one in the active scene after each frame, on the
// main thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/math/Color.h"

namespace Tarnivo {

class TracedSample {
  public:
    virtual ~TracedSample() = default;

    // Appends (object name, colour) for every object whose material colour this sample sets.
    virtual void TraceColors(std::vector<std::pair<std::string, Color>>&) const {}
    // Appends (object name, text) for every label this sample writes.
    virtual void TraceTexts(std::vector<std::pair<std::string, std::string>>&) const {}
    // The console text this sample keeps, or null when it keeps none.
    virtual const std::string* TraceConsole() const { return nullptr; }
};

}  // namespace Tarnivo
