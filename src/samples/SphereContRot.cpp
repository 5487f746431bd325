#include "samples/SphereContRot.h"

#include <cmath>

namespace Tarnivo {

void SphereContRot::Update() {
    Transform& t = gameObject().transform();
    t.Rotate(0, 0, kSpinDegreesPerSecond * engine().time().deltaTime());
    // Double precision for the phase: game time grows without bound, and a float phase would
    // coarsen the swing after a few hours.
    const double phase = double(kSwingRate) * engine().time().time();
    t.SetPosition({kSwingAmplitude * float(std::sin(phase)), kHeight, 0});
}

}  // namespace Tarnivo
