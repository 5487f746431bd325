// A ride as a TCX file (TrainingCenterDatabase v2, XML): one activity of sport "Other" with a lap
// each (one without marks), a track for each stretch the timer ran and a trackpoint a sample, the
// speed, step rate and power in the ActivityExtension v2 namespace.
#pragma once

#include <string>

#include "rides/Ride.h"

namespace Tarnivo {

std::string EncodeTcx(const Ride& ride);

// `text` with &, <, >, " and ' as XML entities, and the control characters XML 1.0 cannot hold
// left out.
std::string XmlEscaped(const std::string& text);

}  // namespace Tarnivo
