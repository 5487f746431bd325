// Reading outside JSON: the nesting bound counts brackets outside strings only, numbers come out
// only when they fit, and error texts stay short whatever the document holds.
#include <gtest/gtest.h>

#include "platform/json/JsonText.h"

namespace Tarnivo {
namespace {

using nlohmann::json;

// Opening and closing brackets balance, so the result is well-formed JSON for a depth of one or
// more, and only its depth can get it refused.
std::string Nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

struct NestingCase {
    const char* name;
    std::string text;
    bool accepted;
};

class JsonNesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P(JsonNesting, IsBoundedOutsideStringsOnly) {
    std::string error;
    auto doc = ParseJsonText(GetParam().text, error);
    EXPECT_EQ(doc.has_value(), GetParam().accepted) << error;
    // Searching with rfind from position 0 makes this a prefix check; the line and column that
    // follow are left to the next test.
    if (!GetParam().accepted) {
        EXPECT_EQ(error.rfind("not valid JSON: nested deeper than 64 levels at line", 0), 0u)
            << error;
    }
}

// ObjectsCountToo puts one object inside 64 arrays, which makes 65 levels. In
// EscapedBackslashClosesIt the string ends after its backslash, so the outer bracket and 64 more
// count. That text also lacks a comma, yet the nesting error is the one expected, so depth has to
// be reported ahead of the syntax error.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonNesting,
    ::testing::Values(
        NestingCase{"AtTheBound", Nested(kMaxJsonDepth), true},
        NestingCase{"OneBeyond", Nested(kMaxJsonDepth + 1), false},
        NestingCase{"FarBeyond", Nested(200000), false},
        NestingCase{"ObjectsCountToo",
                    std::string(kMaxJsonDepth, '[') + "{}" + std::string(kMaxJsonDepth, ']'),
                    false},
        NestingCase{"BracketsInsideAString", "{\"a\": \"" + std::string(1000, '[') + "\"}", true},
        NestingCase{"EscapedQuoteKeepsTheStringOpen", "[\"\\\"" + std::string(1000, '{') + "\"]",
                    true},
        NestingCase{"EscapedBackslashClosesIt", "[\"\\\\\"" + Nested(kMaxJsonDepth) + "]", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonText, ErrorsNameTheLineAndColumnOfTheDeepPlace) {
    std::string error;
    EXPECT_FALSE(ParseJsonText("{\n  \"a\": " + Nested(100) + "}", error));
    EXPECT_EQ(error, "not valid JSON: nested deeper than 64 levels at line 2, column 71");
}

TEST(JsonText, NumbersBeyondADoubleAreAnErrorNotAnException) {
    std::string error;
    // The nlohmann parser raises this as out_of_range, not parse_error, so a handler for
    // parse_error alone would let it escape.
    EXPECT_FALSE(ParseJsonText(R"({"t": -1e999})", error));
    EXPECT_NE(error.find("number overflow"), std::string::npos) << error;
}

TEST(JsonText, NumbersComeOutOnlyWhenTheyFit) {
    EXPECT_EQ(JsonFloat(json(1.5)), 1.5f);
    EXPECT_EQ(JsonFloat(json(-3)), -3.0f);
    // Finite as a double but far beyond the largest float, about 3.4e38.
    EXPECT_EQ(JsonFloat(json(1e300)), std::nullopt);
    EXPECT_EQ(JsonFloat(json("1")), std::nullopt);
    EXPECT_EQ(JsonInt(json(7), 0, 10), 7);
    EXPECT_EQ(JsonInt(json(11), 0, 10), std::nullopt);
    EXPECT_EQ(JsonInt(json(-1), 0, 10), std::nullopt);
    EXPECT_EQ(JsonInt(json(2.0), 0, 10), std::nullopt) << "written with a fraction";
    EXPECT_EQ(JsonInt(json(18446744073709551615u), 0, INT64_MAX), std::nullopt);
}

TEST(JsonText, DescriptionsStayShort) {
    EXPECT_EQ(DescribeJson(json(3)), "3");
    EXPECT_EQ(DescribeJson(json("Lake")), "\"Lake\"");
    EXPECT_EQ(DescribeJson(json::array({1, 2, 3})), "an array of 3");
    EXPECT_EQ(DescribeJson(json::object()), "an object of 0");
    const std::string longText = DescribeJson(json(std::string(100000, 'x')));
    EXPECT_LT(longText.size(), 60u);
    EXPECT_EQ(longText.substr(longText.size() - 3), "...");
    // Cut between the two bytes of the "é" it would end in half a character.
    EXPECT_EQ(DescribeJson(json(std::string(39, 'x') + "\xC3\xA9" + std::string(20, 'x'))),
              "\"" + std::string(39, 'x') + "\"...");
    // Lead bytes without their continuation bytes are invalid UTF-8, on which nlohmann's dump
    // throws by default.
    EXPECT_NO_THROW(DescribeJson(json(std::string(60, '\xC3'))));
}

}  // namespace
}  // namespace Tarnivo
