/*
 * Checks two URL encoders against tables of input and expected output. CURLEncode::Encode
 * percent-encodes every byte except letters, digits and -._~ using uppercase hex. UrlEncodeAnsi
 * keeps URL punctuation and a literal %, encodes control bytes, and turns code page 936 text into
 * UTF-8 bytes before encoding them.
 */
#include "UrlEncode.h"

#include <gtest/gtest.h>
#include <windows.h>

TEST(UrlEncodeTest, CURLEncode_Encode_Table) {
    struct Row {
        std::string text;
        std::string encoded;
    };
    // The row with embedded NUL is built with an explicit length of 4, because a plain literal
    // would end at its first byte.
    const Row rows[] = {
        {"", ""},
        {"a b~c/d", "a%20b~c%2Fd"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"+&=?%:#", "%2B%26%3D%3F%25%3A%23"},
        {std::string("\x00\x01\x7F\xFF", 4), "%00%01%7F%FF"},
        {"timestamp=1700000000", "timestamp%3D1700000000"},
    };
    CURLEncode encoder;
    for (const Row& row : rows)
        EXPECT_EQ(encoder.Encode(row.text), row.encoded) << "input '" << row.text << "'";
}

TEST(UrlEncodeTest, UrlEncodeAnsi_KeepsUrlPunctuationAndEncodesTheRest) {
    // The ANSI conversion depends on the process code page, so the test stops unless it is 936.
    ASSERT_EQ(GetACP(), 936u) << "run under Wine with LC_ALL=zh_CN.UTF-8";
    struct Row {
        const char* ansi;
        const char* encoded;
    };
    const Row rows[] = {
        {"", ""},
        {"/pkg/a b/x.7z?v=1%", "/pkg/a%20b/x.7z?v=1%"},
        {"https://cdn.example/a:b?c=d&e=f#g", "https://cdn.example/a:b?c=d&e=f#g"},
        {"!\"'()*+,;<>[\\]^`{|}~", "!\"'()*+,;<>[\\]^`{|}~"},
        {"a\tb\x7F", "a%09b%7F"},
        // 中 in code page 936, sent as its UTF-8 bytes.
        {"/\xD6\xD0.7z", "/%E4%B8%AD.7z"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(UrlEncodeAnsi(row.ansi), row.encoded) << "input '" << row.ansi << "'";
    // A null pointer must give an empty string rather than fail.
    EXPECT_EQ(UrlEncodeAnsi(nullptr), "");
}
