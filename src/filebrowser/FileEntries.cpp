/*
 * Builds each entry's button content once, from its path, and draws it on request through two
 * shared helpers that look up the running engine's GUI anew on every call.
 */
#include "filebrowser/FileEntries.h"

#include <utility>

#include "platform/scene/Engine.h"

namespace Tarnivo {

namespace {

// Null when no engine is current, so callers must check before drawing.
Gui* CurrentGui() {
    Engine* engine = Engine::Current();
    return engine ? &engine->gui() : nullptr;
}

// Without a GUI this reports false, the same as a button that was not clicked.
bool DrawButton(const GuiContent& gc, const GuiStyle* gs) {
    Gui* gui = CurrentGui();
    return gui && gui->Button(gc, gs);
}

void DrawLabel(const GuiContent& gc, const GuiStyle* gs) {
    if (Gui* gui = CurrentGui()) gui->Label(gc, gs);
}

}  // namespace

// `fi` is declared before `gc`, so it is initialized first; the name must be read from `fi`,
// because `file` has already been moved from.
FileInformation::FileInformation(Files::Path file)
    : fi(std::move(file)), gc(Files::DisplayName(fi)) {}

FileInformation::FileInformation(Files::Path file, GuiTextureRef icon)
    : fi(std::move(file)), gc(Files::DisplayName(fi), std::move(icon)) {}

bool FileInformation::button() const {
    return DrawButton(gc, nullptr);
}
bool FileInformation::button(const GuiStyle& gs) const {
    return DrawButton(gc, &gs);
}
void FileInformation::label() const {
    DrawLabel(gc, nullptr);
}
void FileInformation::label(const GuiStyle& gs) const {
    DrawLabel(gc, &gs);
}

DirectoryInformation::DirectoryInformation(Files::Path folder)
    : di(std::move(folder)), gc(Files::DisplayName(di)) {}

// A folder "/mnt/usb/" gets the label "usb", while `di` keeps the path as given.
DirectoryInformation::DirectoryInformation(Files::Path folder, GuiTextureRef icon)
    : di(std::move(folder)), gc(Files::DisplayName(di), std::move(icon)) {}

bool DirectoryInformation::button() const {
    return DrawButton(gc, nullptr);
}
bool DirectoryInformation::button(const GuiStyle& gs) const {
    return DrawButton(gc, &gs);
}
void DirectoryInformation::label() const {
    DrawLabel(gc, nullptr);
}
void DirectoryInformation::label(const GuiStyle& gs) const {
    DrawLabel(gc, &gs);
}

}  // namespace Tarnivo
