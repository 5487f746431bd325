// RidesPage: the main menu's "Rides" button (or R on the main menu) opens a page over the menu
// with the recorded rides, a line each as `tarnivo rides` prints them, newest first, each with
// "FIT" and "TCX" buttons. Where the platform writes files into folders (the desktop) a press
// opens the file browser to pick a folder, and the ride is written there as ID.fit or ID.tcx; a
// file of that name already there is kept, never replaced, and the page says so. Where it offers
// downloads (the web page) the file is downloaded. The status line under the list tells what came
// of the last press, in words. While the page is open it has the keyboard: Up / Down move the
// highlight over the rides, F and T export the highlighted one, Backspace or Escape (or Back)
// returns to the menu; in the folder browser its own keys, and Space picks the folder shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "filebrowser/FileBrowser.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"
#include "rides/RideExport.h"
#include "rides/RideStore.h"

namespace Tarnivo {

class RidesPage : public Behaviour {
  public:
    Button* ridesButton = nullptr;
    // The folder the game keeps its rides in.
    std::string folder;

    // The page of the running game scene, or null (the trace).
    static inline RidesPage* current = nullptr;

    RidesPage() = default;
    ~RidesPage() override;
    // A copy has the same references and folder, closed.
    std::unique_ptr<Component> Clone() const override;

    void Start() override;
    void Update() override;
    void OnGUI() override;
    void OnDisable() override;

    // Opening reads the list again: a ride saved since shows.
    void Open();
    void Close();
    bool isOpen() const { return open_; }
    // Whether the folder browser of an export is open over the page.
    bool isPickingFolder() const { return browser_ != nullptr; }
    const std::vector<RideSummary>& rides() const { return rides_; }
    // The lines of rides the list showed in the last pass (those scrolled into view), or the
    // line saying there are none.
    const std::vector<std::string>& shown() const { return shown_; }
    // What the last export came to, or why the list could not be read; empty at first.
    const std::string& status() const { return status_; }

    // Starts the export of the i-th ride of the list: the folder browser, or the download.
    void Export(std::size_t index, RideFormat format);

    static constexpr const char* kNoRidesText =
        "No rides recorded yet: every run is kept as a ride";

  private:
    // Writes the pending export into `into`, telling the outcome in the status line.
    void WriteInto(const std::string& into);
    void DrawList();
    void DrawBrowser();
    void KeepCursorInView(float viewHeight);

    bool open_ = false;
    std::vector<RideSummary> rides_;
    std::vector<std::string> shown_;
    std::string status_;
    int cursor_ = 0;
    Vector2 scroll_;
    std::unique_ptr<FileBrowser> browser_;
    // The export the browser picks a folder for.
    std::string pendingId_;
    RideFormat pendingFormat_ = RideFormat::Fit;
    // The folder picked last, where the browser opens next.
    std::string lastFolder_;
    int listener_ = -1;
};

}  // namespace Tarnivo
