#include "platform/input/Input.h"

namespace Tarnivo {

void Input::BeginFrame(const InputFrame& frame) {
    previous_ = held_;
    held_ = frame.held;
    gyro_.SetAttitude(frame.attitude);
    ui_ = frame.ui;
}

}  // namespace Tarnivo
