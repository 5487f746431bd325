// Files of the user's own: where they live (the XDG data folder), reading one a person named
// (only when it is a regular file, so a pipe or a device never holds the program up), and writing
// one whole so that readers see either the old file or the complete new one (a temp file in the
// same folder, flushed to the disk, then given the file's name). Depends on nothing of ours.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Tarnivo {

// $XDG_DATA_HOME when it holds an absolute path (a relative or empty one is ignored, as the XDG
// base directory rules say), else $HOME/.local/share (the password entry's home folder when HOME
// is unset or empty).
std::string UserDataHome();

// Writes all of `size` bytes to `fd`, again after an interrupted or short write; false with errno
// set on a failure.
bool WriteAll(int fd, const char* data, std::size_t size);

enum class ReadProblem {
    None,
    Missing,   // nothing by that name (or a link to nothing)
    NotAFile,  // a folder, a pipe, a device or a socket: refused without reading it
    TooLarge,  // more than the bytes the caller takes
    Failed,    // no permission, a read error, ...
};

struct FileText {
    std::string bytes;
    ReadProblem problem = ReadProblem::None;
    // For a message: "not a file", "larger than N bytes", or the system's text ("Permission
    // denied"); empty when read.
    std::string reason;
    explicit operator bool() const { return problem == ReadProblem::None; }
};

// The bytes of the file at `path`, a name a person or a program was given (a course, a ride
// script, the preferences, a workout): every reader of such a name goes through here. Only a
// regular file is read, links followed: anything else is refused as NotAFile, and opening does
// not wait on a pipe or a device. More than `maxBytes` is TooLarge (the rest is never read).
// Never throws.
FileText ReadUserFile(const std::string& path, std::size_t maxBytes);

// Makes `path` a folder files can be written into: created (with the folders above it) when it
// is not there. Returns an empty text, or why it cannot be ("it is not a folder", "cannot write
// there: Permission denied", the system's text of a failed creation).
std::string WritableFolder(const std::string& path);

enum class Existing { Replace, Keep };

// Writes `bytes` as `path`. With Existing::Keep a file already at `path` is left as it is and the
// write fails with errno EEXIST (on a file system without hard links too: there the name is
// claimed with an empty file, briefly seen by readers, before the whole file is renamed onto it).
// Returns an empty text, or what went wrong ("cannot create /x/y.tmp-12: Permission denied"), with
// errno set; never throws.
std::string WriteFileAtomically(const std::string& path, std::string_view bytes,
                                Existing existing = Existing::Replace);

// Tests: what WriteFileAtomically calls to give a new file its name without replacing another
// (link(2) unless set), to stand in for a file system without hard links. Null puts link(2)
// back; returns the call it replaces.
using HardLinkCall = int (*)(const char* from, const char* to);
HardLinkCall SetHardLinkForTests(HardLinkCall call);

}  // namespace Tarnivo
