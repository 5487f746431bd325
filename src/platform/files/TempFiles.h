// What an interrupted save leaves: a file is written as NAME.tmp-PID beside NAME and then given
// its name, so a program killed in between leaves the temp file behind. This finds those of
// programs that are gone and removes them; a temp file of a program still running (it may be
// writing it right now) is never touched. Depends on nothing of ours.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnivo {

enum class OwnTempFiles { Keep, Remove };

// Removes the files in `folder` named NAME.tmp-PID, for a NAME that `owns` takes as the caller's,
// whose process is gone. With OwnTempFiles::Remove one of this process counts as gone too (a
// program that looks only before its first save: the PID was an earlier program's). Returns the
// paths removed; a folder that cannot be read removes nothing.
std::vector<std::string> RemoveLeftoverTempFiles(const std::string& folder,
                                                 const std::function<bool(std::string_view)>& owns,
                                                 OwnTempFiles own = OwnTempFiles::Keep);

}  // namespace Tarnivo
