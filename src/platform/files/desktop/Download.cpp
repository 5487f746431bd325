// The desktop writes files into folders: it has no downloads to offer.
#include "platform/files/Download.h"

namespace Tarnivo::Files {

bool DownloadsInsteadOfFolders() {
    return false;
}

std::string OfferDownload(const std::string& fileName, std::string_view, const std::string&) {
    return "cannot offer " + fileName + " as a download: the desktop writes files to a folder";
}

}  // namespace Tarnivo::Files
