// Handing a file to the user. A desktop program writes it into a folder the user picks; a web
// page cannot reach the user's folders and offers the bytes as a download instead, which the
// browser saves where its settings say. Callers ask which of the two this platform does.
#pragma once

#include <string>
#include <string_view>

namespace Tarnivo::Files {

// True where files go to the user as downloads (the web page), false where they are written into
// a folder the user picks (the desktop).
bool DownloadsInsteadOfFolders();

// Offers `bytes` to the user as a file named `fileName` of type `mimeType` (the browser saves
// it). Returns an empty text, or why it could not be offered; on a platform without downloads,
// always the latter.
std::string OfferDownload(const std::string& fileName, std::string_view bytes,
                          const std::string& mimeType);

}  // namespace Tarnivo::Files
