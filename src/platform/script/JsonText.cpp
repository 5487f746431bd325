/*
 * Loads a file's bytes unchanged and parses JSON text, turning a failure of either into an empty
 * optional and a message in `error`.
 */
#include "platform/script/JsonText.h"

#include <fstream>
#include <sstream>

namespace Tarnivo {

std::optional<std::string> ReadTextFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<nlohmann::json> ParseJsonText(const std::string& text, std::string& error) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." without the tag.
        std::string what = e.what();
        // Skips the bracket and the space after it, hence the 2; a message without such a tag is
        // passed on whole.
        auto pos = what.find("] ");
        error = "not valid JSON: " + (pos == std::string::npos ? what : what.substr(pos + 2));
        return std::nullopt;
    }
}

}  // namespace Tarnivo
