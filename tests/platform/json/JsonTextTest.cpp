// Reading outside JSON: files by the name given (a pipe or a folder refused, not waited on), the
// nesting bound counts brackets outside strings only, numbers come out only when they fit, and
// error texts stay short whatever the document holds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/json/JsonText.h"

namespace Tarnivo {
namespace {

using nlohmann::json;

// Arrays nested in one another with the innermost empty: a depth of 2 gives "[[]]", so the depth
// equals the number of opening brackets.
std::string Nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

struct NestingCase {
    // Also becomes the test's suffix through the lambda at the end of the suite below, so it must
    // be unique and hold only characters GoogleTest accepts in a test name.
    const char* name;
    std::string text;
    bool accepted;
};

class JsonNesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P(JsonNesting, IsBoundedOutsideStringsOnly) {
    std::string error;
    auto doc = ParseJsonText(GetParam().text, error);
    EXPECT_EQ(doc.has_value(), GetParam().accepted) << error;
    if (!GetParam().accepted) {
        // rfind with position 0 is a prefix check: it yields 0 only if the error starts with this
        // text. The line and column after it differ from case to case and are left open here.
        EXPECT_EQ(error.rfind("not valid JSON: nested deeper than 64 levels at line", 0), 0u)
            << error;
    }
}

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
    // The text is well-formed JSON, so only the conversion to a double can fail. An exception that
    // escaped the parser would fail the test.
    EXPECT_FALSE(ParseJsonText(R"({"t": -1e999})", error));
    EXPECT_NE(error.find("number overflow"), std::string::npos) << error;
}

TEST(JsonText, NumbersComeOutOnlyWhenTheyFit) {
    EXPECT_EQ(JsonFloat(json(1.5)), 1.5f);
    EXPECT_EQ(JsonFloat(json(-3)), -3.0f);
    // A finite double, but far above the largest float (about 3.4e38).
    EXPECT_EQ(JsonFloat(json(1e300)), std::nullopt);
    EXPECT_EQ(JsonFloat(json("1")), std::nullopt);
    EXPECT_EQ(JsonInt(json(7), 0, 10), 7);
    EXPECT_EQ(JsonInt(json(11), 0, 10), std::nullopt);
    EXPECT_EQ(JsonInt(json(-1), 0, 10), std::nullopt);
    EXPECT_EQ(JsonInt(json(2.0), 0, 10), std::nullopt) << "written with a fraction";
    // 2^64 - 1 is held as an unsigned number and exceeds even the widest upper limit a signed
    // 64-bit range can give.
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
    // Each byte opens a two-byte character that never follows, so the string is invalid UTF-8,
    // which nlohmann's dump() rejects with an exception by default.
    EXPECT_NO_THROW(DescribeJson(json(std::string(60, '\xC3'))));
}

TEST(JsonText, FilesAreReadOnlyWhenTheyAreFilesAndErrorsNameThePath) {
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "tarnivo-json-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so it needs the string's own writable
    // buffer, and folder holds the real path afterwards.
    ASSERT_TRUE(::mkdtemp(folder.data()));
    std::ofstream(folder + "/good.json") << "[1]";
    // One byte over the limit of 10 passed to ReadTextFile below.
    std::ofstream(folder + "/big.json") << std::string(11, ' ');
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((folder + "/pipe.json").c_str(), 0600), 0);
    fs::create_directory(folder + "/folder.json");
    struct Case {
        const char* name;
        const char* error;  // after "PATH: "; empty when read
    };
    for (const Case& c : {Case{"good.json", ""}, Case{"missing.json", "cannot be read"},
                          Case{"pipe.json", "not a file"}, Case{"folder.json", "not a file"},
                          Case{"big.json", "larger than 10 bytes"}}) {
        const std::string path = folder + "/" + c.name;
        std::string error;
        const auto text = ReadTextFile(path, error, 10);
        // An empty expected error stands for success: the text must be there and error must stay
        // empty. Otherwise there is no text and the error is the path, a colon and the reason.
        EXPECT_EQ(text.has_value(), c.error[0] == '\0') << c.name;
        EXPECT_EQ(error, c.error[0] ? path + ": " + c.error : "") << c.name;
    }
    std::string error;
    // A failure to read must come through the parsing wrapper unchanged, with the path named once
    // and no JSON error in its place.
    EXPECT_FALSE(
        ParseTextFile(folder + "/pipe.json", error,
                      [](const std::string& t, std::string& e) { return ParseJsonText(t, e); }));
    EXPECT_EQ(error, folder + "/pipe.json: not a file");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace Tarnivo
