/*
 * Builds three skins as plain values and hands each out as one shared, constant object. The
 * default skin sets every style, and the dark and light ones start as copies of it and overwrite
 * what differs, so a change to the default also reaches them wherever they don't set that field.
 * Callers then look styles up by name in whichever skin they hold.
 */
#include "platform/gui/GuiSkin.h"

namespace Tarnivo {

namespace {

// Takes the style by value, so one base such as `field` can be stored under several names.
GuiStyle Named(GuiStyle s, std::string name) {
    s.name = std::move(name);
    return s;
}

// Shared by the skins: a group without a frame, and a label (text only).
GuiStyle Plain(const char* name, Color text) {
    GuiStyle s;
    s.name = name;
    s.framed = false;
    s.paddingX = 0;
    s.paddingY = 0;
    s.text = text;
    // Clear in all three states, so neither hovering nor pressing makes a background appear.
    s.background = s.hovered = s.active = Color::clear();
    return s;
}

GuiSkin MakeDefault() {
    GuiSkin k;
    k.name = "Default";
    GuiStyle button;  // the face every button of the game has had
    k.button = Named(button, "button");
    GuiStyle field;
    field.background = {0.16f, 0.29f, 0.48f, 0.54f};
    field.hovered = {0.26f, 0.59f, 0.98f, 0.40f};
    field.active = {0.26f, 0.59f, 0.98f, 0.67f};
    k.textField = Named(field, "textfield");
    k.toggle = Named(field, "toggle");
    // A field's edge shows where it starts and ends over any background, empty or not.
    k.textField.border = {0.62f, 0.72f, 0.90f, 0.85f};
    k.textField.borderSize = 1;
    GuiStyle box;
    box.background = box.hovered = box.active = {0.08f, 0.08f, 0.10f, 0.82f};
    box.border = {0.43f, 0.43f, 0.50f, 0.60f};
    box.borderSize = 1;
    // Padding counts on each side: contents of a framed group end up 12 px narrower and 12 px
    // shorter than its box.
    box.paddingX = box.paddingY = 6;
    k.box = Named(box, "box");
    // Starts from the box, so what is not set below, such as the border colour, is the box's; a
    // border size of 0 then drops the edge.
    GuiStyle view = box;
    view.background = view.hovered = view.active = {0.02f, 0.02f, 0.02f, 0.40f};
    view.borderSize = 0;
    view.paddingX = view.paddingY = 2;
    k.scrollView = Named(view, "scrollview");
    k.label = Plain("label", {1, 1, 1, 1});
    k.label.paddingX = 2;
    // With the 18 px GUI font this makes a one-line label 18 + 2 * 3 = 24 px high.
    k.label.paddingY = 3;
    k.area = Plain("area", {1, 1, 1, 1});
    k.plain = Plain("", {1, 1, 1, 1});
    return k;
}

GuiSkin MakeDark() {
    GuiSkin k = MakeDefault();
    k.name = "Dark";
    // The label is not in this list; below it changes only its text colour.
    for (GuiStyle* s : {&k.button, &k.textField, &k.toggle, &k.box, &k.scrollView}) s->rounding = 5;
    k.button.background = {0.20f, 0.22f, 0.27f, 1};
    k.button.hovered = {0.32f, 0.35f, 0.43f, 1};
    k.button.active = {0.85f, 0.55f, 0.12f, 1};
    k.button.border = {0.50f, 0.52f, 0.60f, 1};
    k.button.borderSize = 1;
    k.button.text = {0.93f, 0.93f, 0.90f, 1};
    k.textField.background = k.toggle.background = {0.11f, 0.12f, 0.15f, 1};
    k.textField.hovered = k.toggle.hovered = {0.18f, 0.19f, 0.24f, 1};
    k.textField.active = k.toggle.active = {0.85f, 0.55f, 0.12f, 1};
    k.box.background = k.box.hovered = k.box.active = {0.05f, 0.05f, 0.07f, 0.96f};
    k.box.border = {0.85f, 0.55f, 0.12f, 0.80f};
    k.scrollView.background = k.scrollView.hovered = k.scrollView.active = {0.09f, 0.09f, 0.12f, 1};
    k.label.text = {0.93f, 0.93f, 0.90f, 1};
    k.scrollBar = {0.85f, 0.55f, 0.12f, 0.90f};
    return k;
}

GuiSkin MakeLight() {
    GuiSkin k = MakeDefault();
    k.name = "Light";
    const Color ink{0.08f, 0.09f, 0.12f, 1};
    // Here the label is included, since its white text would vanish on the pale box. The area and
    // plain styles keep the default's white.
    for (GuiStyle* s : {&k.button, &k.textField, &k.toggle, &k.box, &k.scrollView, &k.label}) {
        s->text = ink;
        s->rounding = 3;
    }
    k.button.background = {0.80f, 0.84f, 0.90f, 1};
    k.button.hovered = {0.66f, 0.76f, 0.92f, 1};
    k.button.active = {0.45f, 0.62f, 0.90f, 1};
    k.button.border = {0.55f, 0.58f, 0.65f, 1};
    k.button.borderSize = 1;
    k.textField.background = k.toggle.background = {1, 1, 1, 1};
    k.textField.hovered = k.toggle.hovered = {0.93f, 0.95f, 1, 1};
    k.textField.active = k.toggle.active = {0.45f, 0.62f, 0.90f, 1};
    k.textField.border = k.toggle.border = {0.55f, 0.58f, 0.65f, 1};
    k.textField.borderSize = k.toggle.borderSize = 1;
    k.box.background = k.box.hovered = k.box.active = {0.94f, 0.94f, 0.92f, 0.97f};
    k.box.border = {0.60f, 0.62f, 0.68f, 1};
    k.scrollView.background = k.scrollView.hovered = k.scrollView.active = {1, 1, 1, 1};
    k.scrollBar = {0.62f, 0.66f, 0.74f, 1};
    return k;
}

}  // namespace

// Names must match exactly, case included. An unknown or empty name falls through to `plain`, so
// there is always a style to return; the reference is into this skin and lasts only as long as it
// does.
const GuiStyle& GuiSkin::Style(std::string_view styleName) const {
    for (const GuiStyle* s : {&box, &button, &label, &textField, &toggle, &scrollView, &area}) {
        if (s->name == styleName) return *s;
    }
    return plain;
}

std::shared_ptr<const GuiSkin> GuiSkin::Default() {
    // Built on the first call, which C++ guarantees happens once even with several threads; later
    // calls share the same object.
    static const auto skin = std::make_shared<const GuiSkin>(MakeDefault());
    return skin;
}

std::shared_ptr<const GuiSkin> GuiSkin::Dark() {
    static const auto skin = std::make_shared<const GuiSkin>(MakeDark());
    return skin;
}

std::shared_ptr<const GuiSkin> GuiSkin::Light() {
    static const auto skin = std::make_shared<const GuiSkin>(MakeLight());
    return skin;
}

std::vector<std::shared_ptr<const GuiSkin>> GuiSkin::BuiltIn() {
    return {Default(), Dark(), Light()};
}

}  // namespace Tarnivo
