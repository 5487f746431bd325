/*
 * Delivers pointer events to the entries and buttons of scene objects. Attaching a Button or an
 * EventTrigger installs one shared router on the object's engine, and the router forwards to the
 * same free functions that other code can call directly. Callbacks may change the object they run
 * on, so its state is tested again between the steps of a press.
 */
#include "platform/ui/Widgets.h"

#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/UiEventRouter.h"

namespace Tarnivo {

void EventTrigger::Raise(EventTriggerType type, const PointerEventData& data) {
    // Entries may be appended by a callback; index, don't iterate.
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        if (triggers[i].eventID != type || !triggers[i].callback) continue;
        // A copy, because a callback that appends an entry can reallocate the vector and destroy
        // the function being run.
        auto cb = triggers[i].callback;
        cb(data);
    }
}

namespace {

bool Reachable(GameObject& object) {
    return object.activeInHierarchy() && !object.destroying() &&
           (object.GetComponent<Button>() || object.GetComponent<EventTrigger>());
}

class RetainedUiRouter final : public UiEventRouter {
  public:
    bool Click(GameObject& target) override { return ClickOn(target); }
    bool PointerDown(GameObject& target) override { return PointerDownOn(target); }
    // PointerUp ends with the click and PointerRelease leaves it out; both report the position as
    // 0, 0.
    bool PointerUp(GameObject& target) override { return PointerUpOn(target, {}, true); }
    bool PointerRelease(GameObject& target) override { return PointerUpOn(target, {}, false); }
};

// Stateless, and engines only call it from a frame, so every engine of the process shares it.
void RouteUiEventsOf(GameObject& object) {
    static RetainedUiRouter router;
    Engine& engine = object.scene().engine();
    if (engine.uiRouter() != &router) engine.SetUiRouter(&router);
}

}  // namespace

void Button::OnAttached() {
    RouteUiEventsOf(gameObject());
}

void EventTrigger::OnAttached() {
    RouteUiEventsOf(gameObject());
}

bool PointerDownOn(GameObject& object, const PointerEventData& data) {
    if (!Reachable(object)) return false;
    if (auto* t = object.GetComponent<EventTrigger>())
        t->Raise(EventTriggerType::PointerDown, data);
    return true;
}

bool PointerUpOn(GameObject& object, const PointerEventData& data, bool click) {
    if (!Reachable(object)) return false;
    if (auto* t = object.GetComponent<EventTrigger>()) t->Raise(EventTriggerType::PointerUp, data);
    // The pointer-up callbacks may have hidden the object; the release was still delivered, so the
    // answer is true, but no click follows.
    if (!click || !object.activeInHierarchy()) return true;
    if (auto* t = object.GetComponent<EventTrigger>())
        t->Raise(EventTriggerType::PointerClick, data);
    // A button that is not interactable skips its own listeners only: the click entries above have
    // already run and the result stays true.
    if (auto* b = object.GetComponent<Button>(); b && b->interactable) b->onClick.Invoke();
    return true;
}

bool ClickOn(GameObject& object, const PointerEventData& data) {
    // If a pointer-down callback makes the object unreachable, PointerUpOn returns false although
    // the press was delivered.
    if (!PointerDownOn(object, data)) return false;
    return PointerUpOn(object, data, true);
}

}  // namespace Tarnivo
