// Where the engine delivers the frame's pointer events and clicks aimed at a named scene object:
// the retained UI toolkit, which sits above the scene, installs its router in the engine, so the
// engine knows no widget. Without a router no object takes pointer events; a click then goes to
// the immediate-mode GUI only.
#pragma once

namespace Tarnivo {

class GameObject;

class UiEventRouter {
  public:
    virtual ~UiEventRouter() = default;
    // Each returns whether `target` (found active by name) took the event: false when it carries
    // nothing that takes pointer events. A click is a press and a release over the target; a
    // pointer up is a release over it (which clicks it), a pointer release one elsewhere.
    virtual bool Click(GameObject& target) = 0;
    virtual bool PointerDown(GameObject& target) = 0;
    virtual bool PointerUp(GameObject& target) = 0;
    virtual bool PointerRelease(GameObject& target) = 0;
};

}  // namespace Tarnivo
