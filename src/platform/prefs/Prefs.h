// The preferences store: 32-bit integers and 32-bit floats by text key, kept in one JSON file
// under the user's data folder. Save replaces the file atomically (temp file, fsync, rename, fsync
// of the folder), so a crash leaves the old or the new file, never half of one; a file that cannot
// be read is moved aside, never overwritten. SaveLater hands that write to a background writer, so
// a frame never waits for the disk; its outcome comes back to the main thread. Depends on the log
// and the files. Main thread only: it holds no lock, and it never throws to its callers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace Tarnivo {

class BackgroundWriter;

class Prefs {
  public:
    // The points Save passes, in order; a test hook may stop the process at any of them.
    enum class SaveStep {
        TempCreated,   // the empty temp file exists next to the target
        HalfWritten,   // half of the new bytes are in the temp file
        Written,       // all of the new bytes are in the temp file
        Synced,        // the temp file is flushed to disk and closed
        Renamed,       // the temp file has replaced the target
        FolderSynced,  // the rename itself is on disk
    };
    using SaveStepHook = std::function<void(SaveStep)>;

    // Binds the store to a file; does not touch the disk. An empty path makes an in-memory store
    // (tests, engines without a user): Load finds it empty and Save keeps nothing.
    explicit Prefs(std::string path);
    // Waits for a save still with the writer: the file gets what was asked of it.
    ~Prefs();
    // A store moved from waits for its save first, as its outcome is told to the store.
    Prefs(Prefs&&) = default;

    // $XDG_DATA_HOME/tarnivo/prefs.json when that variable holds an absolute path, else
    // $HOME/.local/share/tarnivo/prefs.json.
    static std::string DefaultPath();

    // Replaces the store with the file's contents. A missing file is an empty store (true). A file
    // that does not parse or has the wrong shape is renamed to Path() + ".corrupt" (replacing an
    // older one) with a warning, and the store starts empty (false). A file that cannot be read
    // at all (no permission, a folder) is left alone, with an error: the store starts empty and
    // Save refuses to replace the file for as long as this store lives (false). Temp files left
    // next to the file by saves of programs that are no longer running are removed first.
    bool Load();

    bool HasKey(std::string_view key) const;
    // The integer under key; fallback when the key is absent or holds a float.
    int32_t GetInt(std::string_view key, int32_t fallback = 0) const;
    // The float under key; fallback when the key is absent or holds an integer.
    float GetFloat(std::string_view key, float fallback = 0) const;
    // Stores an integer under key, replacing a float there. A key that is not valid UTF-8 cannot
    // be written to the file: it is refused with a warning and nothing is stored.
    void SetInt(std::string_view key, int32_t value);
    // Stores a float under key, replacing an integer there; same key rule as SetInt. NaN and the
    // infinities are kept too (NaN reads back as a quiet NaN).
    void SetFloat(std::string_view key, float value);
    void DeleteKey(std::string_view key);
    void DeleteAll();

    // Writes the whole store to Path(), creating missing parent folders. On failure the error is
    // logged with the path and the reason (once while the same failure repeats), the file on disk
    // and the values in memory are kept, the temp file is removed, and it returns false. Changes
    // reach the disk only here and through SaveLater. Waits for a save still with the writer first.
    bool Save();

    // Where SaveLater's writes go (not owned; it outlives this store, or is replaced before it
    // goes). None: SaveLater saves at once.
    void SetWriter(BackgroundWriter* writer) { background_.writer = writer; }
    // Save without the wait: the store as it is now is written by the writer, replacing a save
    // of it still queued there (the latest values win). A failure is logged and shown in
    // Problem() when the writer delivers, as Save would have at once.
    void SaveLater();
    // Whether a save handed to the writer has not been delivered yet.
    bool SavePending() const { return background_.Pending(); }

    const std::string& Path() const;

    // A line for the player while the records cannot be read or saved ("Records are not being
    // saved: ..."); empty while all is well.
    const std::string& Problem() const { return problem_; }
    // Grows by one whenever Problem() changes, so a display can look at it cheaply every frame.
    unsigned ProblemVersion() const { return problemVersion_; }

    // Called at each SaveStep during Save (on the writer's thread for SaveLater); for crash tests
    // only. Empty to remove.
    void SetSaveStepHookForTesting(SaveStepHook hook);

  private:
    using Value = std::variant<int32_t, float>;

    // The writer and the saves handed to it. First of the members: a move waits for those saves
    // before anything their outcomes reach is moved.
    struct Background {
        BackgroundWriter* writer = nullptr;
        std::uint64_t queued = 0;  // counts SaveLater's writes handed over
        std::uint64_t saved = 0;   // the last of them delivered
        Background() = default;
        Background(Background&& other);
        bool Pending() const { return saved != queued; }
        void Settle();  // waits for the writes handed over
    };
    Background background_;

    void Set(std::string_view key, Value value);
    bool MoveCorruptAside();
    bool MaySave();                               // false while the file there must be kept
    void Saved(const std::string& error);         // a save's outcome, empty when it worked
    bool SaveFailed(const std::string& message);  // logs a new failure, sets Problem; false
    void SetProblem(std::string problem);
    void RemoveStaleTempFiles();

    std::string path_;
    std::map<std::string, Value, std::less<>> values_;
    // A broken file that could not be moved aside is still at path_: Save must not replace it.
    bool corruptInPlace_ = false;
    // The file could not be read at Load: it may hold records, so it is never replaced.
    bool unreadable_ = false;
    std::string lastSaveError_;
    std::string problem_;
    unsigned problemVersion_ = 0;
    SaveStepHook hook_;
};

}  // namespace Tarnivo
