// testFileBrowser: the file browser's demo host. Beside the browser it offers the layout (a
// selection grid), the skin (a button per skin), whether the search row shows and whether a search
// includes sub-folders, and shows the file picked last ("cancel hit" after Cancel).
#pragma once

#include <string>
#include <vector>

#include "filebrowser/FileBrowser.h"
#include "platform/scene/Behaviour.h"

namespace Tarnivo {

class testFileBrowser : public Behaviour {
  public:
    std::vector<GuiSkinRef> skins;
    GuiTextureRef file;
    GuiTextureRef folder;
    GuiTextureRef back;
    GuiTextureRef drive;
    std::vector<std::string> layoutTypes{"Type 0", "Type 1"};
    // Made with the process's current working folder and layout 1.
    FileBrowser fb{1};
    std::string output = "no file";

    // Width of the column of controls left of the browser.
    static constexpr float kControlsWidth = 210;

    testFileBrowser() = default;
    // A copy has the same skins, icons and choices and a browser of its own on the same folder.
    std::unique_ptr<Component> Clone() const override;
    void Start() override;
    void OnGUI() override;
};

}  // namespace Tarnivo
