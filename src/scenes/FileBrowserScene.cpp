// "FileBrowser": the file browser's demo host over an empty stage, starting in the current working
// folder. Escape goes back to the scene picker (or quits). The trace's "texts" tell the picked
// file, the folder, the layout, the skin and the search state; its "gui" lists every control drawn.
#include <memory>

#include "filebrowser/testFileBrowser.h"
#include "platform/scene/Engine.h"
#include "samples/SampleEscape.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

namespace {

// Tells the trace what the host and its browser show.
class FileBrowserTrace : public Cloneable<FileBrowserTrace, Behaviour>, public TracedSample {
  public:
    void Start() override { host_ = gameObject().GetComponent<testFileBrowser>(); }

    void TraceTexts(std::vector<std::pair<std::string, std::string>>& out) const override {
        if (!host_) return;
        const FileBrowser& fb = host_->fb;
        out.emplace_back("output", host_->output);
        out.emplace_back("directory", Files::DisplayPath(fb.currentDirectory));
        out.emplace_back("layout", std::to_string(fb.layout));
        out.emplace_back("skin", fb.guiSkin ? fb.guiSkin->name : "");
        out.emplace_back("files", std::to_string(fb.fileList()->size()));
        out.emplace_back("searching", fb.isSearching.load() ? "true" : "false");
        out.emplace_back("selectedFile", std::to_string(fb.selectedFile));
    }

  private:
    testFileBrowser* host_ = nullptr;
};

void BuildFileBrowser(Scene& scene) {
    GameObject& host = scene.CreateGameObject("FileBrowser");
    auto& demo = host.AddComponent<testFileBrowser>();
    demo.skins = GuiSkin::BuiltIn();
    demo.file = FileBrowser::ShippedIcon("file");
    demo.folder = FileBrowser::ShippedIcon("folder");
    demo.back = FileBrowser::ShippedIcon("back");
    demo.drive = FileBrowser::ShippedIcon("drive");
    host.AddComponent<FileBrowserTrace>();
    host.AddComponent<SampleEscape>();
}

}  // namespace

TARNIVO_SCENE("FileBrowser",
              "Pick a file: folders and drives in one or two columns, a search by name",
              BuildFileBrowser);

}  // namespace Tarnivo
