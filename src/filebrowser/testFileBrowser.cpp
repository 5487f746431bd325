/*
 * Hosts one file browser, from its settings to its answer. Start hands over skin, icons and screen
 * area; OnGUI then writes the control column's choices straight into the browser before drawing
 * it, so a change shows in the same pass.
 */
#include "filebrowser/testFileBrowser.h"

#include "platform/scene/Engine.h"

namespace Tarnivo {

// The copy's own Start gives its browser the icons and first skin, so just the folder and layout
// are carried over here.
std::unique_ptr<Component> testFileBrowser::Clone() const {
    auto copy = std::make_unique<testFileBrowser>();
    copy->skins = skins;
    copy->file = file;
    copy->folder = folder;
    copy->back = back;
    copy->drive = drive;
    copy->layoutTypes = layoutTypes;
    copy->output = output;
    copy->fb.currentDirectory = fb.currentDirectory;
    copy->fb.setLayout(fb.layout);
    return copy;
}

void testFileBrowser::Start() {
    if (!skins.empty()) fb.guiSkin = skins[0];
    fb.fileTexture = file;
    fb.directoryTexture = folder;
    fb.backTexture = back;
    fb.driveTexture = drive;
    fb.showSearch = true;
    fb.searchRecursively = true;
    // The browser takes the screen right of the controls and below the "Selected File" line.
    const Gui& gui = engine().gui();
    // The column's 210 plus a gap of 10 gives 220, so a 1280 by 720 screen leaves 1060 by 684.
    const float left = kControlsWidth + 10;
    fb.setGUIRect(Rect{left, 36, float(gui.width()) - left, float(gui.height()) - 36});
}

void testFileBrowser::OnGUI() {
    Gui& gui = engine().gui();
    gui.BeginHorizontal();
    gui.BeginVertical({}, GuiOptions{.width = kControlsWidth});
    gui.Label("Layout Type");
    fb.layout = gui.SelectionGrid(fb.layout, layoutTypes, 1);
    gui.Space(10);
    gui.Label("GUISkin");
    for (const GuiSkinRef& skin : skins) {
        if (gui.Button(skin->name)) fb.guiSkin = skin;
    }
    gui.Space(10);
    fb.showSearch = gui.Toggle(fb.showSearch, "Show Search Bar");
    fb.searchRecursively = gui.Toggle(fb.searchRecursively, "Search Sub Folders");
    gui.EndVertical();
    gui.Space(10);
    gui.Label("Selected File: " + output);
    gui.EndHorizontal();
    // True means the browser was answered; an empty outputFile then stands for Cancel.
    if (fb.draw()) output = fb.outputFile ? Files::DisplayPath(*fb.outputFile) : "cancel hit";
}

}  // namespace Tarnivo
