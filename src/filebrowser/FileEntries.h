// The entries of the file browser's lists: a file (FileInformation) or a folder
// (DirectoryInformation) with what its button shows, the entry's name and an optional icon. The
// handle keeps the real path, so a name that is not valid UTF-8 is shown with replacement
// characters and still opens. The browser keeps its files in a compact list instead, which makes
// such an entry for a file when asked (FileBrowser::FileList). Drawn with the running engine's
// immediate-mode GUI, inside its GUI pass (main thread).
#pragma once

#include "filebrowser/FileSystem.h"
#include "platform/gui/Gui.h"

namespace Tarnivo {

class FileInformation {
  public:
    Files::Path fi;
    GuiContent gc;

    explicit FileInformation(Files::Path file);
    FileInformation(Files::Path file, GuiTextureRef icon);

    // A layout button (in the skin's button style, or `gs`); true when clicked in this pass.
    bool button() const;
    bool button(const GuiStyle& gs) const;
    // A layout label.
    void label() const;
    void label(const GuiStyle& gs) const;
};

class DirectoryInformation {
  public:
    Files::Path di;
    GuiContent gc;  // the folder's name: the last part of its path ("/" for the root)

    DirectoryInformation() = default;
    explicit DirectoryInformation(Files::Path folder);
    DirectoryInformation(Files::Path folder, GuiTextureRef icon);

    bool button() const;
    bool button(const GuiStyle& gs) const;
    void label() const;
    void label(const GuiStyle& gs) const;
};

}  // namespace Tarnivo
