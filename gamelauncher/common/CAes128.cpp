/*
 * Enciphers and deciphers texts with AES-128 in ECB mode through two OpenSSL contexts made once
 * per object, one for each direction, both with cipher padding turned off. EncryptToHex pads to
 * whole blocks itself, using a repeated hex digit that tells the pad length. DecryptFromHex reads
 * that digit back from the last block to trim the text. A context that could not be made gives
 * all-zero blocks rather than an error.
 */
#include "CAes128.h"

#include "DigestUtils.h"

#include <algorithm>
#include <vector>

namespace {

// Records written by one build must stay readable by the next: never change.
const unsigned char kRecordKey[CAes128::kBlockSize] = {'K', '7', '#', 'q', '2', 'W', 'm', '9',
                                                       '!', 'x', 'R', '4', '@', 't', '6', 'Z'};

const char kHexDigits[] = "0123456789ABCDEF";

// How many bytes the last block's sixteenth byte says to drop.
size_t PadLength(unsigned char last) {
    // The inverse of EncryptToHex's digit: '0' drops 1 byte, '9' drops 10, 'A' 11 and 'F' 16.
    // Later letters are capped at a whole block, and any other byte drops nothing.
    if (last >= '0' && last <= '9')
        return last - '0' + 1;
    if (last >= 'A' && last <= 'Z')
        return std::min<size_t>(last - 'A' + 11, CAes128::kBlockSize);
    if (last >= 'a' && last <= 'z')
        return std::min<size_t>(last - 'a' + 11, CAes128::kBlockSize);
    return 0;
}

} // namespace

CAes128::CAes128() {
    Init(kRecordKey);
}

CAes128::CAes128(const unsigned char (&key)[kBlockSize]) {
    Init(key);
}

void CAes128::Init(const unsigned char* key) {
    encrypt_ = EVP_CIPHER_CTX_new();
    decrypt_ = EVP_CIPHER_CTX_new();
    // Padding is the record format's own, so the cipher adds none.
    if (encrypt_ != nullptr && EVP_EncryptInit_ex(encrypt_, EVP_aes_128_ecb(), nullptr, key, nullptr) == 1)
        EVP_CIPHER_CTX_set_padding(encrypt_, 0);
    if (decrypt_ != nullptr && EVP_DecryptInit_ex(decrypt_, EVP_aes_128_ecb(), nullptr, key, nullptr) == 1)
        EVP_CIPHER_CTX_set_padding(decrypt_, 0);
}

CAes128::~CAes128() {
    EVP_CIPHER_CTX_free(encrypt_);
    EVP_CIPHER_CTX_free(decrypt_);
}

void CAes128::EncryptBlock(const unsigned char* input, unsigned char* output) {
    int written = 0;
    // A failed or short update leaves zeros rather than whatever was in output.
    if (encrypt_ == nullptr || EVP_EncryptUpdate(encrypt_, output, &written, input, kBlockSize) != 1 ||
        written != static_cast<int>(kBlockSize))
        std::fill(output, output + kBlockSize, 0);
}

void CAes128::DecryptBlock(const unsigned char* input, unsigned char* output) {
    int written = 0;
    if (decrypt_ == nullptr || EVP_DecryptUpdate(decrypt_, output, &written, input, kBlockSize) != 1 ||
        written != static_cast<int>(kBlockSize))
        std::fill(output, output + kBlockSize, 0);
}

std::string CAes128::EncryptToHex(const std::string& text) {
    // The pad is always 1 to 16 bytes, a whole block when the text already fills whole blocks. A
    // 20-byte text gets 12 bytes of 'B', making two blocks and 64 hex digits.
    size_t pad = kBlockSize - text.size() % kBlockSize;
    std::string padded = text;
    padded.append(pad, kHexDigits[pad - 1]);

    std::string hex;
    hex.reserve(padded.size() * 2);
    unsigned char block[kBlockSize];
    for (size_t at = 0; at < padded.size(); at += kBlockSize) {
        EncryptBlock(reinterpret_cast<const unsigned char*>(padded.data() + at), block);
        hex += BlockToHex(block);
    }
    return hex;
}

std::string CAes128::DecryptFromHex(const std::string& hex) {
    size_t count = hex.size() / 2;
    // One spare zero byte: a count one short of a whole block still makes one.
    std::vector<unsigned char> bytes(count + 1, 0);
    HexToBytes(hex, bytes.data(), count);
    // Only whole blocks count, spare byte included: 64 digits give 32 bytes and 2 blocks, 62 give
    // 31 bytes and still 2, and 29 give 14 bytes and none.
    size_t blocks = (count + 1) / kBlockSize;

    std::string text;
    unsigned char plain[kBlockSize];
    for (size_t i = 0; i < blocks; ++i) {
        DecryptBlock(bytes.data() + i * kBlockSize, plain);
        if (i + 1 < blocks) {
            size_t length = 0;
            // Each earlier block ends at its first zero byte, so a text holding a zero byte loses
            // the rest of that block.
            while (length < kBlockSize && plain[length] != 0)
                ++length;
            text.append(reinterpret_cast<const char*>(plain), length);
        } else {
            // The last block's final byte is the pad digit: in the 20-byte example, 'B' drops 12
            // bytes and keeps 4.
            size_t keep = kBlockSize - PadLength(plain[kBlockSize - 1]);
            text.append(reinterpret_cast<const char*>(plain), keep);
        }
    }
    return text;
}
