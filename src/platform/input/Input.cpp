/*
 * Shifts key state by one frame, so the held and previous sets yield press and release edges.
 */
#include "platform/input/Input.h"

namespace Tarnivo {

void Input::BeginFrame(const InputFrame& frame) {
    previous_ = held_;
    held_ = frame.held;
    // A key leaves the silenced set in the first frame it is up.
    silenced_ &= held_;
    gyro_.SetAttitude(frame.attitude);
    ui_ = frame.ui;
}

void Input::SetModal(bool on) {
    if (modal_ && !on) silenced_ |= held_;
    modal_ = on;
}

}  // namespace Tarnivo
