/*
 * Pins down the JSON text helpers the message codecs build on. The strict reader accepts only an
 * object or array root, with no comments and a bounded nesting depth. The two writers produce
 * compact and styled text with sorted keys, whose exact bytes other tests compare against.
 */
#include "JsonText.h"

#include <gtest/gtest.h>

#include <string>

// Only object and array roots parse. Comments fail anywhere, before the root or in place of a
// value. Empty or truncated text fails. The 5000 balanced brackets fail on depth alone.
TEST(JsonTextTest, ParseJsonStrict_AcceptsObjectsAndArraysOnly) {
    struct Row {
        const char* name;
        std::string text;
        bool parses;
    };
    const Row rows[] = {
        {"object", "{\"a\":1}", true},
        {"array", "[1,2]", true},
        {"white space around", " \r\n{\"a\":\"\xE4\xB8\xAD\"}\r\n", true},
        {"number root", "5", false},
        {"string root", "\"text\"", false},
        {"line comment before the root", "// note\n{\"a\":1}", false},
        {"block comment in place of a value", "{\"a\":/* note */1}", false},
        {"comment in an array", "[1,/* note */2]", false},
        {"syntax error", "{\"a\":}", false},
        {"cut short", "{\"a\":[1,2", false},
        {"empty", "", false},
        {"nesting beyond the reader's limit", std::string(5000, '[') + std::string(5000, ']'), false},
    };
    for (const Row& row : rows) {
        Json::Value root;
        EXPECT_EQ(ParseJsonStrict(row.text, root), row.parses) << row.name;
    }
}

// Keys come out in byte order, so uppercase "Z" sorts before the lowercase keys. A null member is
// written as null, non-ASCII bytes stay unescaped, and no line feed follows.
TEST(JsonTextTest, WriteJsonCompact_OneLineSortedUtf8WithoutLineFeed) {
    Json::Value value(Json::objectValue);
    value["url"] = "https://h/a?b=1&c=\xE4\xB8\xAD\xE6\x96\x87";
    value["id"] = "b-1";
    value["index"] = -3;
    value["Z"] = true;
    value["list"].append(1);
    value["list"].append("two");
    value["nested"]["k"] = Json::Value();

    EXPECT_EQ(WriteJsonCompact(value), "{\"Z\":true,\"id\":\"b-1\",\"index\":-3,\"list\":[1,\"two\"],"
                                       "\"nested\":{\"k\":null},"
                                       "\"url\":\"https://h/a?b=1&c=\xE4\xB8\xAD\xE6\x96\x87\"}");
}

// Uses the same key order as the compact writer, with " : " between key and value and each
// backslash doubled. The package-record test expects exactly this layout.
TEST(JsonTextTest, WriteJsonStyled_MultiLineThreeSpacesAndFinalLineFeed) {
    Json::Value value(Json::objectValue);
    value["strurl"] = "https://cdn/pkg/a.7z";
    value["name"] = "D:\\\xE6\xB8\xB8\xE6\x88\x8F\\a.7z";
    value["md5"] = "ABC";

    EXPECT_EQ(WriteJsonStyled(value), "{\n"
                                      "   \"md5\" : \"ABC\",\n"
                                      "   \"name\" : \"D:\\\\\xE6\xB8\xB8\xE6\x88\x8F\\\\a.7z\",\n"
                                      "   \"strurl\" : \"https://cdn/pkg/a.7z\"\n"
                                      "}\n");
}
