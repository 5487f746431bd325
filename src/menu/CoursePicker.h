// CoursePicker: the main menu's "Course" button opens a file browser over the menu (files *.json,
// starting in the folder of the course in use). Select hands the file to `apply`, which loads it
// for the next run, or refuses it with the course loader's message, shown in `courseLabel` while
// the current course stays. Cancel closes the browser. While it is open the browser has the
// keyboard: arrows move its highlight, Enter opens a folder or selects a file, Backspace goes to
// the parent folder, Escape cancels; nothing else in the game hears those keys.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "filebrowser/FileBrowser.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class CoursePicker : public Behaviour {
  public:
    Button* courseButton = nullptr;
    // Names the course in use, or says why a picked file was refused.
    Text* courseLabel = nullptr;
    // The course file the scene was built from.
    std::string coursePath;
    // Takes a picked file for the next run; false, with the reason in `error`, when it is refused.
    std::function<bool(const std::string& path, std::string& error)> apply;
    // The open browser, or null.
    std::unique_ptr<FileBrowser> browser;

    // The picker of the running game scene, or null (the trace).
    static inline CoursePicker* current = nullptr;

    CoursePicker() = default;
    ~CoursePicker() override;
    // A copy has the same references and setting, without an open browser.
    std::unique_ptr<Component> Clone() const override;

    void Start() override;
    void OnGUI() override;
    void OnDisable() override;

    void Open();
    void Close();
    bool isOpen() const { return browser != nullptr; }

    // The line above the open browser.
    static constexpr const char* kKeysText =
        "Choose a course: Up / Down, Enter opens or picks, Backspace goes up, Escape cancels";

    // What the label says of a course file.
    static std::string CourseText(const std::string& path);

  private:
    int listener_ = -1;
};

}  // namespace Tarnivo
