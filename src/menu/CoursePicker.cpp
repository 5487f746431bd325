/*
 * Lets the player choose a JSON file through a browser opened by a menu button. Start hooks the
 * button to Open, OnGUI draws the browser until it reports an end, and Close takes it down; a
 * non-null `browser` is what marks the picker as open. A chosen path goes to `apply`, and only if
 * that accepts it do `coursePath` and the label change.
 */
#include "menu/CoursePicker.h"

#include <cctype>
#include <filesystem>

#include "menu/MenuKeys.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

// The skin's button face in another colour: the picker's Select is green, its Cancel red.
GuiStyleRef PickerButton(Color face) {
    // Works on a copy, so the shared skin's button keeps its look. A green of 0.55 becomes 0.6875
    // when hovered and 0.44 when pressed.
    GuiStyle style = GuiSkin::Light()->button;
    style.text = Color{1, 1, 1, 1};
    style.background = face;
    style.hovered = Color{face.r * 1.25f, face.g * 1.25f, face.b * 1.25f, 1};
    style.active = Color{face.r * 0.8f, face.g * 0.8f, face.b * 0.8f, 1};
    return std::make_shared<const GuiStyle>(style);
}

// The browser's panel: the light skin, its frame opaque so the menu does not show through.
GuiSkinRef PickerSkin() {
    // Built on the first call and shared by every later one.
    static const GuiSkinRef skin = [] {
        GuiSkin opaque = *GuiSkin::Light();
        opaque.box.background.a = opaque.box.hovered.a = opaque.box.active.a = 1;
        return std::make_shared<const GuiSkin>(opaque);
    }();
    return skin;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char may hold.
std::string Lower(std::string word) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

}  // namespace

// Copies the settings by hand, so a new setting must be added here too. The open browser, the
// button listener and the last problem stay with the original; the copy hooks the button in its
// own Start.
std::unique_ptr<Component> CoursePicker::Clone() const {
    auto copy = std::make_unique<CoursePicker>();
    copy->courseButton = courseButton;
    copy->courseLabel = courseLabel;
    copy->problemLabel = problemLabel;
    copy->coursePath = coursePath;
    copy->kind = kind;
    copy->startFolder = startFolder;
    copy->keysText = keysText;
    copy->apply = apply;
    return copy;
}

std::string CoursePicker::LabelText(const std::string& path) const {
    if (path.empty()) return kind + ": none";
    return kind + ": " + Files::DisplayName(std::filesystem::path(path));
}

CoursePicker::~CoursePicker() {
    if (current == this) current = nullptr;
}

void CoursePicker::Start() {
    // Pickers of another kind do not register themselves here.
    if (kind == "Course") current = this;
    if (courseLabel) courseLabel->text = LabelText(coursePath);
    if (courseButton) listener_ = courseButton->onClick.Add([this] { Open(); });
}

// The listener holds `this`, so it has to leave the button before the picker goes away. Resetting
// the number makes a second call harmless.
void CoursePicker::OnDisable() {
    Close();
    if (courseButton && listener_ >= 0) courseButton->onClick.Remove(listener_);
    listener_ = -1;
}

void CoursePicker::Open() {
    if (browser) return;
    const Gui& gui = engine().gui();
    // At a height of 720 the panel runs from 72 to 619.2.
    const float w = float(gui.width()), h = float(gui.height());
    // Without a start folder the browser opens beside the current file.
    const std::filesystem::path folder = startFolder.empty()
                                             ? Files::Normalize(coursePath).parent_path()
                                             : Files::Normalize(startFolder);
    // The panel ends above the menu's key line (from 640 of 720).
    browser = std::make_unique<FileBrowser>(folder.string(), 1,
                                            Rect{w * 0.2f, h * 0.1f, w * 0.6f, h * 0.76f});
    browser->name = kind;
    browser->searchPattern = "*.json";
    browser->useKeys = true;
    browser->showPath = true;
    // The first entry is lit at once: Enter acts on what is seen.
    browser->keyCursor = 0;
    browser->backTexture = FileBrowser::ShippedIcon("back");
    browser->directoryTexture = FileBrowser::ShippedIcon("folder");
    browser->fileTexture = FileBrowser::ShippedIcon("file");
    browser->driveTexture = FileBrowser::ShippedIcon("drive");
    browser->guiSkin = PickerSkin();
    browser->selectStyle = PickerButton(Color{0.15f, 0.55f, 0.25f, 1});
    browser->cancelStyle = PickerButton(Color{0.55f, 0.18f, 0.18f, 1});
    // Paired with the SetModal(false) in Close; a way out that skipped Close would leave input
    // modal.
    engine().input().SetModal(true);
    Log::Info(Lower(kind) + " picker: open in " + Files::DisplayPath(folder));
}

// Returns early when nothing is open, so disabling a closed picker does not end the modal input of
// another one.
void CoursePicker::Close() {
    if (!browser) return;
    browser.reset();
    engine().input().SetModal(false);
}

void CoursePicker::OnGUI() {
    if (!browser) return;
    // What the keys do, on a strip above the browser.
    Gui& gui = engine().gui();
    const Rect& area = browser->guiSize;
    // The skin belongs to the whole Gui, so it is put back once the strip is drawn.
    const GuiSkinRef before = gui.skin();
    gui.SetSkin(browser->guiSkin);
    DrawKeysLine(gui, area, keysText);
    gui.SetSkin(before);
    if (!browser->draw()) return;
    // Copied out first, since Close destroys the browser that holds it. An empty result means the
    // player cancelled.
    const std::optional<Files::Path> picked = browser->outputFile;
    Close();
    if (!picked) {
        Log::Info(Lower(kind) + " picker: cancelled");
        return;
    }
    const std::string path = picked->string();
    std::string error;
    // On refusal the browser is already closed and the earlier choice stands.
    if (!apply || !apply(path, error)) {
        Log::Warning(Lower(kind) + " picker: " + error);
        problem = error;
        // The menu names files, not folders: the message's leading path is cut to the name.
        std::string shown = error;
        // Only the label's text is shortened; `problem` and the log keep the full message.
        if (shown.starts_with(path)) {
            shown = Files::DisplayName(std::filesystem::path(path)) + shown.substr(path.size());
        }
        if (problemLabel) problemLabel->text = shown;
        return;
    }
    Log::Info(Lower(kind) + " picker: the next run rides " + Files::DisplayPath(*picked));
    // Also the folder the next Open starts in when `startFolder` is empty.
    coursePath = path;
    problem.clear();
    if (problemLabel) problemLabel->text.clear();
    if (courseLabel) courseLabel->text = LabelText(path);
}

}  // namespace Tarnivo
