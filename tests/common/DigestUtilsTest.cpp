/*
 * Checks the digest and hex helpers against fixed values. Sha256Base64 must handle text with
 * embedded NUL bytes. BlockToHex turns a 16-byte block into text, and HexToBytes fills a buffer of
 * a given size from hex text, including bad digits, short text and a round trip back from
 * BlockToHex.
 */
#include "DigestUtils.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DigestUtilsTest, Sha256Base64_Table) {
    struct Row {
        const char* name;
        std::string text;
        const char* base64;
    };
    const Row rows[] = {
        {"empty", "", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"abc", "abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        {"embedded NUL", std::string("a\0b", 3), "WbJxrhu8sdMdQZKYF/Sxb7Q5608xUgta0dXOmJIKcTg="},
        {"1000 bytes", std::string(1000, 'a'), "Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM="},
    };
    for (const Row& row : rows) {
        std::string encoded = Sha256Base64(row.text);
        EXPECT_EQ(encoded, row.base64) << row.name;
        // A 32-byte digest takes 11 base64 groups of four characters, 44 with one pad, whatever
        // the input.
        EXPECT_EQ(encoded.size(), 44u) << row.name;
    }
}

TEST(DigestUtilsTest, BlockToHex_UppercaseHighNibbleFirst) {
    const unsigned char block[16] = {0x00, 0x01, 0x0A, 0x10, 0x7F, 0x80, 0xAB, 0xCD,
                                     0xEF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    // Each byte becomes two uppercase digits, high nibble first, e.g. 0xAB gives AB and 0x0A gives
    // 0A.
    EXPECT_EQ(BlockToHex(block), "00010A107F80ABCDEFFF123456789ABC");
}

TEST(DigestUtilsTest, HexToBytes_Table) {
    struct Row {
        const char* name;
        std::string hex;
        std::vector<unsigned char> bytes;
    };
    const Row rows[] = {
        {"mixed case pair", "0A1b", {0x0A, 0x01}}, {"uppercase", "FF00A5", {0xFF, 0x00, 0xA5}},
        {"bad first digit", "G1", {0x00}},         {"bad second digit", "1G", {0x01}},
        {"lowercase first digit", "ab", {0x00}},   {"text shorter than count", "7", {0x07, 0x00}},
        {"empty text", "", {0x00, 0x00}},
    };
    for (const Row& row : rows) {
        // The buffer is prefilled with 0xEE so any byte HexToBytes skipped would show. Each row
        // expects every byte written: zero for missing text or a bad first digit, and the first
        // digit's value alone when the second is bad or lowercase.
        std::vector<unsigned char> bytes(row.bytes.size(), 0xEE);
        HexToBytes(row.hex, bytes.data(), bytes.size());
        EXPECT_EQ(bytes, row.bytes) << row.name;
    }
}

TEST(DigestUtilsTest, HexToBytes_ReversesBlockToHex) {
    unsigned char block[16];
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<unsigned char>(i * 17 + 3);
    unsigned char back[16] = {};
    HexToBytes(BlockToHex(block), back, sizeof(back));
    EXPECT_EQ(std::vector<unsigned char>(back, back + 16), std::vector<unsigned char>(block, block + 16));
}
