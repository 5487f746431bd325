// CoursePicker: the main menu's "Course" button opens a file browser over the menu (files *.json,
// starting in the folder of the course in use). Select hands the file to `apply`, which loads it
// for the next run, or refuses it with the course loader's message, shown in `problemLabel` (under
// the button) while `courseLabel` keeps naming the course in use. Cancel closes the browser. While
// it is open the browser has the keyboard: arrows move its highlight, Enter opens a folder or
// selects a file, Backspace goes to the parent folder, Escape cancels; nothing else in the game
// hears those keys. The "Workout" button's picker is one of these too, with its own `kind`, label
// and starting folder.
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
    // Names the course in use.
    Text* courseLabel = nullptr;
    // Says why the last picked file was refused; empty while nothing was.
    Text* problemLabel = nullptr;
    // The course file the scene was built from (the workout's, empty for none, for a workout
    // picker).
    std::string coursePath;
    // What is picked: "Course" or "Workout" (the browser's title, the label's and the log's word).
    std::string kind = "Course";
    // Where the browser opens; empty: the folder of `coursePath`.
    std::string startFolder;
    std::string keysText = kKeysText;
    // Takes a picked file for the next run; false, with the reason in `error`, when it is refused.
    std::function<bool(const std::string& path, std::string& error)> apply;
    // Why the last picked file was refused, or empty.
    std::string problem;
    // The open browser, or null.
    std::unique_ptr<FileBrowser> browser;

    // The course picker of the running game scene, or null (the trace).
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
    static constexpr const char* kWorkoutKeysText =
        "Choose a workout: Up / Down, Enter opens or picks, Backspace goes up, Escape cancels";

    // What this picker's label says of its file: "Course: NAME", "Workout: NAME" or
    // "Workout: none".
    std::string LabelText(const std::string& path) const;

  private:
    int listener_ = -1;
};

}  // namespace Tarnivo
