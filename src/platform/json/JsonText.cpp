/*
 * Guards JSON input before and after parsing: bounded file reading with errors that carry the
 * path, a linear scan for nesting depth, and trimming of the parser's messages.
 */
#include "platform/json/JsonText.h"

#include "platform/files/Files.h"

namespace Tarnivo {

std::optional<std::string> ReadTextFile(const std::string& path, std::string& error,
                                        std::size_t maxBytes) {
    FileText file = ReadUserFile(path, maxBytes);
    switch (file.problem) {
        case ReadProblem::None:
            // The bytes are a member of a local, which a plain return would copy; the move avoids
            // duplicating a large file.
            return std::move(file.bytes);
        case ReadProblem::NotAFile:
        case ReadProblem::TooLarge:
            error = path + ": " + file.reason;
            break;
        case ReadProblem::Missing:
        case ReadProblem::Failed:
            error = path + ": cannot be read";
            break;
    }
    return std::nullopt;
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
    return pos == std::string::npos ? what : what.substr(pos + 2);
}

}  // namespace Tarnivo
