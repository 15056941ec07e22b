/*
 * Tests CAes128, an AES-128 block cipher with helpers that work on hex strings. EncryptBlock and
 * DecryptBlock are checked against the FIPS-197 appendix C.1 vector. EncryptToHex pads text to
 * whole 16-byte blocks and returns upper-case hex, and DecryptFromHex reverses it. The padding
 * rule is checked by deciphering the last block by hand with DecryptBlock. DecryptFromHex is also
 * shown to accept a trailing CR, short input and non-hex digits without failing.
 */
#include "CAes128.h"

#include "DigestUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives the same printable text for a given length on every run: '!' plus i*13 mod 90 always stays
// between '!' and 'z'.
std::string Printable(size_t length) {
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>('!' + (i * 13) % 90);
    return text;
}

// Empty text also passes, so callers check the length separately.
bool IsUpperHex(const std::string& text) {
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(CAes128Test, Blocks_MatchTheFips197AppendixC1Vector) {
    const unsigned char key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    const unsigned char plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    CAes128 cipher(key);

    unsigned char enciphered[16] = {};
    cipher.EncryptBlock(plain, enciphered);
    EXPECT_EQ(BlockToHex(enciphered), "69C4E0D86A7B0430D8CDB78070B4C55A");

    unsigned char deciphered[16] = {};
    cipher.DecryptBlock(enciphered, deciphered);
    EXPECT_EQ(BlockToHex(deciphered), BlockToHex(plain));
}

TEST(CAes128Test, EncryptToHex_UsesTheBuiltInKey) {
    // openssl enc -aes-128-ecb -nopad -K <hex of the key> over sixteen "F".
    EXPECT_EQ(CAes128().EncryptToHex(""), "82592A4973FBA038463CAAF65A150810");
}

TEST(CAes128Test, EncryptToHex_PadsWithTheDigitOfThePadLengthLessOne) {
    struct Row {
        size_t length;
        size_t hexDigits;
        std::string lastBlockTail;
    } rows[] = {
        {0, 32, std::string(16, 'F')},  {15, 32, "0"},
        {16, 64, std::string(16, 'F')}, {17, 64, std::string(15, 'E')},
        {22, 64, std::string(10, '9')}, {21, 64, std::string(11, 'A')},
    };
    CAes128 cipher;
    for (const Row& row : rows) {
        SCOPED_TRACE("length " + std::to_string(row.length));
        std::string hex = cipher.EncryptToHex(Printable(row.length));
        ASSERT_EQ(hex.size(), row.hexDigits);
        EXPECT_TRUE(IsUpperHex(hex)) << hex;

        unsigned char last[16] = {};
        unsigned char plain[16] = {};
        // Only the last 32 hex digits, the final block, are deciphered, because that is where the
        // padding sits.
        HexToBytes(hex.substr(hex.size() - 32), last, 16);
        cipher.DecryptBlock(last, plain);
        // Only the pad bytes at the end of the block are compared, so the text bytes before them
        // play no part.
        std::string tail(reinterpret_cast<const char*>(plain) + 16 - row.lastBlockTail.size(),
                         row.lastBlockTail.size());
        EXPECT_EQ(tail, row.lastBlockTail);
    }
}

TEST(CAes128Test, DecryptFromHex_GivesBackWhatWasEnciphered) {
    CAes128 cipher;
    for (size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 100}) {
        std::string text = Printable(length);
        std::string hex = cipher.EncryptToHex(text);
        EXPECT_EQ(cipher.DecryptFromHex(hex), text) << "length " << length;
        // The same hex followed by a carriage return must decrypt to the same text.
        EXPECT_EQ(cipher.DecryptFromHex(hex + "\r"), text) << "length " << length << " with a CR";
    }
    // A zero byte inside the data must come back as data, so the result's length cannot stop at
    // the first zero.
    std::string withZero("ab\0cd", 5);
    EXPECT_EQ(cipher.DecryptFromHex(cipher.EncryptToHex(withZero)), withZero) << "a zero in the last block";
}

TEST(CAes128Test, DecryptFromHex_ShortOrDamagedInputNeverFails) {
    CAes128 cipher;
    EXPECT_EQ(cipher.DecryptFromHex(""), "");
    // 29 digits are fewer than the 32 that make one block, so nothing is deciphered and the result
    // is empty.
    EXPECT_EQ(cipher.DecryptFromHex(std::string(29, 'A')), "");
    // Two texts that differ only in their first two characters, "zz" and "00", must give the same
    // result, so non-hex digits decode as zero.
    EXPECT_EQ(cipher.DecryptFromHex("zz not hex at all, but long enough to make a block"),
              cipher.DecryptFromHex("00 not hex at all, but long enough to make a block"));
    // 30 digits make one block with the spare zero byte: meaningless, at most 16 bytes.
    EXPECT_LE(cipher.DecryptFromHex(std::string(30, '7')).size(), 16u);
}

} // namespace
