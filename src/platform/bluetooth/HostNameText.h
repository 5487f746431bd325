// Host names in the package's address texts (the Low-Energy server's HOST[:PORT]): checked as
// text only, so the check is the same on every platform, with or without sockets.
#pragma once

#include <string_view>

namespace Tarnivo {

// A host name as DNS writes them: dot-separated labels of letters, digits and inner hyphens (1..63
// characters each, 253 in all), not digits and dots alone.
bool IsHostNameText(std::string_view host);

}  // namespace Tarnivo
