/*
 * Shows the recorded rides in a dialog over the menu and exports a chosen one as FIT or TCX. Open
 * loads the summaries and takes the keyboard; OnGUI then draws the list or, while browser_ exists,
 * the folder browser. Export either offers a download at once or opens that browser, whose picked
 * folder goes to WriteInto. Both routes leave their outcome in status_, which the list shows under
 * the rides. Close gives the keyboard back, so each way out of the open page has to pass through
 * it.
 */
#include "menu/RidesPage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "menu/MenuKeys.h"
#include "platform/files/Download.h"
#include "platform/log/Log.h"

namespace Tarnivo {

namespace {

// The page over the menu, in the 1280 by 720 layout scaled to the screen.
Rect PageRect(const Gui& gui) {
    // On a 1920 by 1080 screen both factors are 1.5, which gives a page at 60, 120 measuring 1800
    // by 900.
    const float sx = float(gui.width()) / 1280, sy = float(gui.height()) / 720;
    return Rect{40 * sx, 80 * sy, 1200 * sx, 600 * sy};
}

// Where the folder browser opens first: the home folder, else the working folder.
std::string FirstFolder() {
    const char* home = std::getenv("HOME");
    std::error_code ec;
    // HOME counts only as an absolute path to an existing folder. The error_code forms report
    // failure through ec instead of throwing, so an unreadable folder falls through to the next
    // choice.
    if (home && *home == '/' && std::filesystem::is_directory(home, ec)) return home;
    return std::filesystem::current_path(ec).string();
}

constexpr const char* kPageKeys =
    "Rides: Up / Down choose, F writes FIT, T writes TCX, Backspace or Escape goes back";
constexpr const char* kDownloadKeys =
    "Rides: Up / Down choose, F downloads FIT, T downloads TCX, Backspace or Escape goes back";
constexpr const char* kFolderKeys =
    ": Up / Down, Enter opens, Space picks the folder shown, Backspace goes up, Escape cancels";

}  // namespace

std::unique_ptr<Component> RidesPage::Clone() const {
    // The copy starts closed and without a listener id; it adds its own listener in Start, so
    // neither page removes the other's.
    auto copy = std::make_unique<RidesPage>();
    copy->ridesButton = ridesButton;
    copy->folder = folder;
    return copy;
}

RidesPage::~RidesPage() {
    if (current == this) current = nullptr;
}

void RidesPage::Start() {
    current = this;
    if (ridesButton) listener_ = ridesButton->onClick.Add([this] { Open(); });
}

void RidesPage::OnDisable() {
    // Closing first returns the keyboard if the page is disabled while open.
    Close();
    if (ridesButton && listener_ >= 0) ridesButton->onClick.Remove(listener_);
    // Forgetting the id keeps a second disable from removing the listener again.
    listener_ = -1;
}

void RidesPage::Update() {
    // R on the main menu is a press of its Rides button (not heard while a dialog has the keys).
    if (!open_ && ridesButton && engine().input().GetKeyDown(Key::R)) {
        // Goes through the button instead of calling Open, so the key takes the same path as a
        // mouse click.
        ClickOn(ridesButton->gameObject());
    }
}

void RidesPage::Open() {
    // Another dialog (the course browser) has the keyboard: it is finished first.
    if (open_ || engine().input().modal()) return;
    std::vector<std::string> warnings;
    std::string folderError;
    // A scene without a rides folder (built in-process) records nothing.
    rides_ = folder.empty() ? std::vector<RideSummary>{}
                            : RideStore(folder).Summaries(warnings, &folderError);
    // Warnings go to the log only, whereas a folder that cannot be listed is reported on the page
    // through status_.
    for (const std::string& w : warnings) Log::Warning("rides page: " + w);
    status_ = folderError.empty() ? std::string() : "Cannot list the rides: " + folderError;
    cursor_ = 0;
    scroll_ = {};
    open_ = true;
    engine().input().SetModal(true);
    Log::Info("rides page: open, " + std::to_string(rides_.size()) + " rides");
}

void RidesPage::Close() {
    // A closed page must not go further: OnDisable calls this too, and releasing the keyboard then
    // would take it from another dialog that holds it.
    if (!open_) return;
    browser_.reset();
    shown_.clear();
    open_ = false;
    engine().input().SetModal(false);
}

void RidesPage::Export(std::size_t index, RideFormat format) {
    if (index >= rides_.size()) return;
    const std::string& id = rides_[index].id;
    const std::string name = id + RideFileExtension(format);
    if (Files::DownloadsInsteadOfFolders()) {
        // An empty error means success throughout: a failed Load leaves its reason here, otherwise
        // the result of the download offer replaces it.
        std::string error;
        const auto ride = RideStore(folder).Load(id, error);
        if (ride)
            error = Files::OfferDownload(name, EncodeRide(*ride, format), RideMimeType(format));
        status_ = error.empty() ? "Downloaded " + name : "Not downloaded: " + error;
        Log::Info("rides page: " + status_);
        return;
    }
    // The ride and format are kept in members because the folder is picked in a later frame, when
    // this call has long returned.
    pendingId_ = id;
    pendingFormat_ = format;
    browser_ = std::make_unique<FileBrowser>(lastFolder_.empty() ? FirstFolder() : lastFolder_, 1,
                                             PageRect(engine().gui()));
    browser_->name = "Choose the folder for " + name;
    browser_->searchPattern = std::string("*") + RideFileExtension(format);
    browser_->pickFolder = true;
    browser_->useKeys = true;
    browser_->guiSkin = GuiSkin::Light();
    Log::Info("rides page: choosing a folder for " + name);
}

void RidesPage::WriteInto(const std::string& into) {
    // Remembered before the write is tried, so the next export opens here even if this one fails.
    lastFolder_ = into;
    const std::string name = pendingId_ + RideFileExtension(pendingFormat_);
    const std::filesystem::path path = std::filesystem::path(into) / name;
    const RideStore store(folder);
    std::string error;
    const auto ride = store.Load(pendingId_, error);
    bool exists = false;
    // A ride that did not load skips the write and leaves exists false, so its error is reported
    // by the "Cannot write" branch.
    if (ride) {
        error =
            WriteRideExport(store, path.string(), EncodeRide(*ride, pendingFormat_), false, exists);
    }
    // Tested before error, so that a name already taken gets its own advice instead of the general
    // failure text.
    if (exists) {
        status_ = "Not written: " + Files::DisplayPath(path) +
                  " is there already (kept; remove it or choose another folder)";
    } else if (!error.empty()) {
        status_ = "Cannot write " + Files::DisplayPath(path) + ": " + error;
    } else {
        status_ = "Written to " + Files::DisplayPath(path);
    }
    if (error.empty()) {
        Log::Info("rides page: " + status_);
    } else {
        Log::Warning("rides page: " + status_);
    }
}

void RidesPage::OnGUI() {
    if (!open_) return;
    Gui& gui = engine().gui();
    const GuiSkinRef before = gui.skin();
    gui.SetSkin(GuiSkin::Light());
    if (browser_) {
        DrawBrowser();
    } else {
        DrawList();
    }
    // The list may have closed the page, or opened the browser, with its own skin set.
    gui.SetSkin(before);
}

void RidesPage::DrawBrowser() {
    Gui& gui = engine().gui();
    DrawKeysLine(gui, browser_->guiSize, browser_->name + kFolderKeys);
    // The browser stays up from frame to frame until draw reports that it is finished.
    if (!browser_->draw()) return;
    // Copied out first, because the reset destroys the browser that owns it; an empty value means
    // the user cancelled.
    const std::optional<Files::Path> picked = browser_->outputFile;
    browser_.reset();
    if (!picked) {
        Log::Info("rides page: no folder chosen");
        return;
    }
    WriteInto(picked->string());
}

void RidesPage::DrawList() {
    Gui& gui = engine().gui();
    const Input& input = engine().input();
    const int count = int(rides_.size());
    const Rect area = PageRect(gui);

    // Reads the modal keys, since ordinary key queries do not hear the keyboard while this dialog
    // holds it.
    bool back = input.ModalKeyDown(Key::Backspace) || input.ModalKeyDown(Key::Escape);
    int move = 0;
    if (input.ModalKeyDown(Key::DownArrow)) move = 1;
    if (input.ModalKeyDown(Key::UpArrow)) move = -1;
    if (move != 0 && count > 0) {
        // The highlight stops at the ends and does not wrap: with 5 rides, Down on index 4 stays
        // at 4.
        cursor_ = std::clamp(cursor_ + move, 0, count - 1);
        KeepCursorInView(area.height);
    }
    // -1 means no export was asked for. Keys and buttons only note the wish here; it is carried
    // out after the drawing.
    int exportIndex = -1;
    RideFormat exportFormat = RideFormat::Fit;
    if (count > 0 && input.ModalKeyDown(Key::F)) exportIndex = cursor_;
    if (count > 0 && input.ModalKeyDown(Key::T)) {
        exportIndex = cursor_;
        exportFormat = RideFormat::Tcx;
    }

    DrawKeysLine(gui, area, Files::DownloadsInsteadOfFolders() ? kDownloadKeys : kPageKeys);
    gui.BeginArea(area);
    gui.BeginVertical("box");
    gui.BeginHorizontal();
    gui.FlexibleSpace();
    gui.Label("Rides");
    gui.FlexibleSpace();
    gui.EndHorizontal();
    shown_.clear();
    if (count == 0) {
        // The "no rides" text is held back when status_ has something to say, so a folder that
        // could not be listed is not shown as empty.
        if (status_.empty()) {
            gui.Label(kNoRidesText);
            shown_.emplace_back(kNoRidesText);
        }
        gui.FlexibleSpace();
    } else {
        gui.Label(RideListHeading());
        scroll_ = gui.BeginScrollView(scroll_);
        const GuiRows rows = gui.BeginRows(count);
        const Color tint = gui.color();
        // Only the rows in the range given by BeginRows are drawn, and shown_ holds just those
        // lines.
        for (int i = rows.first; i < rows.last; ++i) {
            // The highlighted ride in the browser's highlight colour.
            if (i == cursor_) gui.SetColor(Color{0.5f, 0.5f, 0.9f, 1});
            gui.BeginHorizontal();
            shown_.push_back(RideListLine(rides_[std::size_t(i)]));
            gui.Label(shown_.back());
            gui.FlexibleSpace();
            if (gui.Button("FIT")) {
                exportIndex = i;
                exportFormat = RideFormat::Fit;
            }
            if (gui.Button("TCX")) {
                exportIndex = i;
                exportFormat = RideFormat::Tcx;
            }
            gui.EndHorizontal();
            // Restored after each row so that the highlight does not colour the rows below it.
            gui.SetColor(tint);
        }
        gui.EndRows();
        gui.EndScrollView();
    }
    if (!status_.empty()) gui.Label(status_);
    gui.BeginHorizontal();
    gui.FlexibleSpace();
    if (gui.Button("Back")) back = true;
    gui.FlexibleSpace();
    gui.EndHorizontal();
    gui.EndVertical();
    gui.EndArea();

    // Acted on only now that every layout group is closed, since returning earlier would leave
    // them open. Back wins over an export asked for in the same frame.
    if (back) {
        Close();
        return;
    }
    if (exportIndex >= 0) {
        // A click on a row's button moves the highlight there, so the keys carry on from that
        // ride.
        cursor_ = exportIndex;
        Export(std::size_t(exportIndex), exportFormat);
    }
}

void RidesPage::KeepCursorInView(float areaHeight) {
    const float row = engine().gui().rowHeight();
    // What the list's viewport holds, less the title, the heading, the status and Back.
    const float view = std::max(row, areaHeight - 5 * row);
    const float top = float(cursor_) * row;
    // Scrolls no further than needed. With rows of 20 and an area of 600 the view is 500; ride 30
    // spans 600 to 620, so from 0 the list scrolls to 120, and going back to ride 2 sets it to 40.
    if (top < scroll_.y) scroll_.y = top;
    if (top + row > scroll_.y + view) scroll_.y = top + row - view;
}

}  // namespace Tarnivo
