// Downloads on the web page: the bytes become a Blob, and a click on a temporary <a download>
// that links to it makes the browser save the file.
#include "platform/files/Download.h"

#include <emscripten.h>

#include <cstdint>

namespace {

// Returns 0, or 1 when the page cannot make the link (no document: a worker, node).
// clang-format off
EM_JS(int, tarnivo_offer_download, (const char* name, const uint8_t* bytes, size_t length,
                                    const char* type), {
    if (typeof document === "undefined" || typeof Blob === "undefined" ||
        typeof URL === "undefined" || !URL.createObjectURL) {
        return 1;
    }
    // A copy: the wasm memory may grow (and move) before the browser reads the blob.
    const data = HEAPU8.slice(bytes, bytes + length);
    const blob = new Blob([data], {type: UTF8ToString(type)});
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = UTF8ToString(name);
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
    // Kept a while: a browser may read the blob after the click has returned.
    setTimeout(function() { URL.revokeObjectURL(url); }, 60000);
    return 0;
});
// clang-format on

}  // namespace

namespace Tarnivo::Files {

bool DownloadsInsteadOfFolders() {
    return true;
}

std::string OfferDownload(const std::string& fileName, std::string_view bytes,
                          const std::string& mimeType) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (tarnivo_offer_download(fileName.c_str(), data, bytes.size(), mimeType.c_str()) != 0) {
        return "cannot offer " + fileName + " as a download: this page has no document";
    }
    return {};
}

}  // namespace Tarnivo::Files
