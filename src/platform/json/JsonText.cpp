/*
 * Guards the way from a file to the JSON parser: a bounded read, a nesting check made without
 * recursion, and a shorter form of the library's messages.
 */
#include "platform/json/JsonText.h"

#include <fstream>

namespace Tarnivo {

std::optional<std::string> ReadTextFile(const std::string& path, std::string& error,
                                        std::size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::string text;
    char buffer[64 * 1024];
    // The last read usually falls short and fails, yet gcount still holds its bytes. A file of
    // 100000 bytes arrives as 65536, then 34464, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        // Checked before appending, so the text never grows past maxBytes.
        if (text.size() + std::size_t(in.gcount()) > maxBytes) {
            error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
            return std::nullopt;
        }
        text.append(buffer, std::size_t(in.gcount()));
    }
    if (in.bad()) {
        // A folder opens as a stream on Linux but cannot be read.
        error = path + ": cannot be read";
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> JsonNestingProblem(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0, line = 1, column = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        ++column;
        if (c == '\n') {
            ++line;
            column = 0;
        }
        if (inString) {
            // An escaped character cannot end the string: in "a\"[" the inner quote is skipped and
            // the bracket stays text.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth 2, "[[[" is refused at column 3.
            if (++depth > maxDepth) {
                return "nested deeper than " + std::to_string(maxDepth) + " levels at line " +
                       std::to_string(line) + ", column " + std::to_string(column);
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

std::string JsonErrorText(const std::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
    std::string what = e.what();
    auto pos = what.find("] ");
    // Skips the bracket and the space; a message without a tag is returned whole.
    return pos == std::string::npos ? what : what.substr(pos + 2);
}

}  // namespace Tarnivo
