// Reading JSON that comes from outside the program (ride scripts, courses, preferences, device
// sections): the file's bytes within a size bound, the text as JSON within a nesting bound, and
// numbers taken out only when they fit. Errors are texts for the user, never exceptions, and never
// a whole untrusted document pasted into a message. Depends on nlohmann-json only.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace Tarnivo {

// Deepest nesting of arrays and objects accepted. The library's parser copes with any depth, but
// copying, printing and comparing documents recurse, so a deeper file could overflow the stack.
inline constexpr std::size_t kMaxJsonDepth = 64;
// Largest file ReadTextFile takes: far above any course or ride script, far below what hurts.
inline constexpr std::size_t kMaxJsonFileBytes = 16u << 20;

// The file's bytes (ReadUserFile: a regular file only); nullopt with `error` = "PATH: cannot be
// read", "PATH: not a file" (a folder, a pipe, a device) or "PATH: larger than N bytes".
std::optional<std::string> ReadTextFile(const std::string& path, std::string& error,
                                        std::size_t maxBytes = kMaxJsonFileBytes);

// What `parse(text, error)` makes of the file's text; nullopt with `error` from ReadTextFile, or
// "PATH: " and the parser's error.
template <class Parse>
auto ParseTextFile(const std::string& path, std::string& error, Parse parse)
    -> decltype(parse(std::string(), error)) {
    auto text = ReadTextFile(path, error);
    if (!text) return std::nullopt;
    auto parsed = parse(*text, error);
    if (!parsed) error = path + ": " + error;
    return parsed;
}

// The problem with the text's nesting ("nested deeper than 64 levels at line L, column C"), or
// nullopt. Counts brackets outside strings only; the parser finds every other fault.
std::optional<std::string> JsonNestingProblem(std::string_view text,
                                              std::size_t maxDepth = kMaxJsonDepth);

// The exception's message without the library's "[json.exception.…] " tag.
std::string JsonErrorText(const std::exception& e);

// The document; nullopt with `error` = "not valid JSON: ..." (a syntax error with its line and
// column, a number out of range, nesting too deep). Works for any basic_json (the preferences
// store reads its numbers as 32-bit floats).
template <class Json = nlohmann::json>
std::optional<Json> ParseJsonText(std::string_view text, std::string& error,
                                  std::size_t maxDepth = kMaxJsonDepth) {
    if (auto problem = JsonNestingProblem(text, maxDepth)) {
        error = "not valid JSON: " + *problem;
        return std::nullopt;
    }
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // parse_error for syntax, out_of_range for numbers such as 1e999.
        error = "not valid JSON: " + JsonErrorText(e);
        return std::nullopt;
    }
}

// A number that is finite and within float range, as a float; nullopt otherwise (a double such as
// 1e300 does not fit, and converting it would be undefined).
template <class Json>
std::optional<float> JsonFloat(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.template get<double>();
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) {
        return std::nullopt;
    }
    return static_cast<float>(d);
}

// A whole number (written without a fraction or exponent) from lo to hi; nullopt otherwise.
template <class Json>
std::optional<std::int64_t> JsonInt(const Json& v, std::int64_t lo, std::int64_t hi) {
    if (v.is_number_unsigned()) {
        const auto u = v.template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        const auto i = static_cast<std::int64_t>(u);
        if (i < lo || i > hi) return std::nullopt;
        return i;
    }
    if (v.is_number_integer()) {
        const auto i = v.template get<std::int64_t>();
        if (i < lo || i > hi) return std::nullopt;
        return i;
    }
    return std::nullopt;
}

// A short description of a value for an error message: numbers, booleans and null as written,
// text quoted and cut to a few dozen characters, arrays and objects by kind and size.
template <class Json>
std::string DescribeJson(const Json& v) {
    constexpr std::size_t kMaxText = 40;
    // Text the program made itself may not be valid UTF-8; a description must never throw.
    auto dump = [](const Json& j) {
        return j.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    if (v.is_array()) return "an array of " + std::to_string(v.size());
    if (v.is_object()) return "an object of " + std::to_string(v.size());
    if (v.is_string()) {
        const std::string& s = v.template get_ref<const std::string&>();
        if (s.size() <= kMaxText) return dump(v);
        // Cut on a character boundary, so a valid text stays valid.
        std::size_t cut = kMaxText;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        return dump(Json(s.substr(0, cut))) + "...";
    }
    return dump(v);
}

}  // namespace Tarnivo
