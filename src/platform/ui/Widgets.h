// The retained user-interface toolkit: text labels, images and buttons as components of scene
// objects, with click listeners and pointer-down / pointer-up entries added at run time. Headless
// they are clicked by object name from a ride script; in a window they are drawn over the 3D view
// and clicked with the mouse. The data lives here; drawing lives in the render layer. A button or
// pointer entries attached to an object give its engine this toolkit's UI event router, so the
// engine's pointer events and clicks reach them without the engine knowing any widget.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Rect.h"
#include "platform/scene/Component.h"
#include "platform/scene/Listeners.h"

namespace Tarnivo {

// Where an element sits: a rectangle in a 1280 x 720 reference screen, scaled with the window.
struct UiLayout {
    Rect rect;
};

class Text : public Cloneable<Text> {
  public:
    std::string text;
    Color color = Color::white();
    int fontSize = 28;
    UiLayout layout;
};

// What an image fills of its rectangle: all of it (rounded a little), or the square turned on its
// corner inside it (a gem).
enum class ImageShape { Rectangle, Diamond };

class Image : public Cloneable<Image> {
  public:
    Color color = Color::white();
    UiLayout layout;
    ImageShape shape = ImageShape::Rectangle;
};

// A button's object usually also carries an Image (its face) and a child Text (its caption).
class Button : public Cloneable<Button> {
  public:
    bool interactable = true;
    Listeners<> onClick;
    UiLayout layout;

  protected:
    void OnAttached() override;
};

enum class EventTriggerType { PointerDown, PointerUp, PointerClick };

struct PointerEventData {
    float x = 0, y = 0;  // screen pixels
};

// Pointer-event entries added to an object at run time, each an event kind and a listener.
class EventTrigger : public Cloneable<EventTrigger> {
  public:
    struct Entry {
        EventTriggerType eventID;
        std::function<void(const PointerEventData&)> callback;
    };
    std::vector<Entry> triggers;

    void Raise(EventTriggerType type, const PointerEventData& data);

  protected:
    void OnAttached() override;
};

class GameObject;

// Pointer events on a retained element, in the order a real press makes them: pointer down, then
// (on release) pointer up and, for a release over the element, the click. False when `object` is
// inactive or has neither a button nor pointer entries.
bool PointerDownOn(GameObject& object, const PointerEventData& data = {});
bool PointerUpOn(GameObject& object, const PointerEventData& data = {}, bool click = false);
bool ClickOn(GameObject& object, const PointerEventData& data = {});

}  // namespace Tarnivo
