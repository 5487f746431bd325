/*
 * Runs the immediate-mode controls in passes and merges two sources of input: an optional backend
 * and scripted clicks and typing. BeginPass takes over what was queued, the control calls between
 * it and EndPass consume that input and record what they drew, and EndPass publishes the record as
 * lastPass_. A scripted click lasts for one pass, while scripted typing waits until a single-line
 * field takes it.
 */
#include "platform/ui/Gui.h"

#include <algorithm>
#include <utility>

#include "platform/log/Log.h"

namespace Tarnivo {

Gui::Gui() = default;
Gui::~Gui() = default;

void Gui::SetScreenSize(int w, int h) {
    // At least one pixel each way, so a window reported as 0 x 0 becomes 1 x 1.
    width_ = std::max(w, 1);
    height_ = std::max(h, 1);
}

void Gui::SetBackend(std::unique_ptr<GuiBackend> backend) { backend_ = std::move(backend); }

void Gui::QueueClick(std::string caption) { clicks_.push_back(std::move(caption)); }

void Gui::QueueTyping(std::string text) {
    typing_ = std::move(text);
    hasTyping_ = true;
}

void Gui::BeginPass() {
    inPass_ = true;
    pass_.clear();
    // Clicks queued while this pass runs land in clicks_ and wait for the next one.
    clicksThisPass_ = std::move(clicks_);
    clicks_.clear();
    typingThisPass_ = std::exchange(hasTyping_, false);
    if (backend_) backend_->BeginPass(width_, height_);
}

void Gui::EndPass() {
    if (backend_) backend_->EndPass();
    for (auto& caption : clicksThisPass_) {
        // What is left here matched no button or toggle; it is reported and dropped, not carried
        // over.
        Log::Warning("gui: no button \"" + caption + "\" was drawn to click");
    }
    clicksThisPass_.clear();
    if (typingThisPass_) {
        // Nothing took it this pass; keep it for the next field drawn.
        hasTyping_ = true;
        typingThisPass_ = false;
    }
    lastPass_ = std::move(pass_);
    pass_.clear();
    inPass_ = false;
}

bool Gui::Button(const Rect& r, std::string_view caption) {
    pass_.push_back({GuiControl::Kind::Button, r, std::string(caption)});
    bool clicked = backend_ && backend_->Button(r, caption);
    auto it = std::find(clicksThisPass_.begin(), clicksThisPass_.end(), caption);
    if (it != clicksThisPass_.end()) {
        // One queued click serves one control: with "OK" queued once and two "OK" buttons drawn,
        // the first is clicked and the second is not.
        clicksThisPass_.erase(it);
        clicked = true;
    }
    return clicked;
}

void Gui::Label(const Rect& r, std::string_view text) {
    pass_.push_back({GuiControl::Kind::Label, r, std::string(text)});
    if (backend_) backend_->Label(r, text);
}

std::string Gui::Edit(const Rect& r, std::string_view text, bool multiline) {
    std::string value(text);
    if (backend_) backend_->TextField(r, value, multiline);
    // Scripted typing replaces the backend's edit as well, and a text area leaves it for a later
    // single-line field.
    if (typingThisPass_ && !multiline) {
        value = typing_;
        typingThisPass_ = false;
    }
    pass_.push_back(
        {multiline ? GuiControl::Kind::TextArea : GuiControl::Kind::TextField, r, value});
    return value;
}

std::string Gui::TextField(const Rect& r, std::string_view text) { return Edit(r, text, false); }

std::string Gui::TextArea(const Rect& r, std::string_view text) { return Edit(r, text, true); }

bool Gui::Toggle(const Rect& r, bool value, std::string_view caption) {
    pass_.push_back({GuiControl::Kind::Toggle, r, std::string(caption)});
    bool result = backend_ ? backend_->Toggle(r, value, caption) : value;
    auto it = std::find(clicksThisPass_.begin(), clicksThisPass_.end(), caption);
    if (it != clicksThisPass_.end()) {
        clicksThisPass_.erase(it);
        // Flips the value passed in, not the backend's result, so a real and a scripted click in
        // the same pass toggle once, not twice back.
        result = !value;
    }
    return result;
}

}  // namespace Tarnivo
