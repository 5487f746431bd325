// The immediate-mode GUI that behaviours call from their OnGUI step: buttons, labels, text fields
// and areas, toggles, placed by screen rectangles in pixels (origin top left). Headless it lays
// out and answers scripted clicks and typing by caption; in a window a drawing backend (Dear ImGui)
// is plugged in behind the same calls. Main thread only, inside the GUI pass.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Rect.h"

namespace Tarnivo {

// Draws the controls and reports real pointer and keyboard use (the window's ImGui backend).
class GuiBackend {
public:
    virtual ~GuiBackend() = default;
    virtual void BeginPass(int width, int height) = 0;
    virtual bool Button(const Rect& r, std::string_view caption) = 0;
    virtual void Label(const Rect& r, std::string_view text) = 0;
    // Edits `text` in place; returns true when the user changed it.
    virtual bool TextField(const Rect& r, std::string& text, bool multiline) = 0;
    virtual bool Toggle(const Rect& r, bool value, std::string_view caption) = 0;
    virtual void EndPass() = 0;
};

// One control drawn in the last pass (for tests and the headless summary).
struct GuiControl {
    enum class Kind { Button, Label, TextField, TextArea, Toggle };
    Kind kind;
    Rect rect;
    std::string text;
};

class Gui {
public:
    Gui();
    ~Gui();

    // Screen size in whole pixels.
    int width() const { return width_; }
    int height() const { return height_; }
    void SetScreenSize(int w, int h);

    // True in the pass in which the button was clicked.
    bool Button(const Rect& r, std::string_view caption);
    void Label(const Rect& r, std::string_view text);
    // Returns the text after this pass's editing.
    std::string TextField(const Rect& r, std::string_view text);
    std::string TextArea(const Rect& r, std::string_view text);
    bool Toggle(const Rect& r, bool value, std::string_view caption);

    // Engine side.
    void SetBackend(std::unique_ptr<GuiBackend> backend);
    void BeginPass();
    void EndPass();
    // A scripted press and release of the first button with this caption in the next pass.
    void QueueClick(std::string caption);
    // Replaces the text of the first text field drawn in the next pass.
    void QueueTyping(std::string text);
    const std::vector<GuiControl>& lastPass() const { return lastPass_; }

private:
    std::string Edit(const Rect& r, std::string_view text, bool multiline);
    std::unique_ptr<GuiBackend> backend_;
    int width_ = 1280, height_ = 720;
    bool inPass_ = false;
    std::vector<std::string> clicks_, clicksThisPass_;
    std::string typing_;
    bool hasTyping_ = false, typingThisPass_ = false;
    std::vector<GuiControl> pass_, lastPass_;
};

}  // namespace Tarnivo
