// Reading JSON documents the user hands the program (ride scripts, courses): the whole file as
// text, and the text as JSON with the parser's position in the message. Errors are texts for the
// user, never exceptions.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace Tarnivo {

// The file's bytes; nullopt with `error` = "PATH: cannot be read".
std::optional<std::string> ReadTextFile(const std::string& path, std::string& error);
// The document; nullopt with `error` = "not valid JSON: parse error at line L, column C: ...".
std::optional<nlohmann::json> ParseJsonText(const std::string& text, std::string& error);

}  // namespace Tarnivo
