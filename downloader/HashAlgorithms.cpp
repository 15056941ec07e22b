/*
 * Implements streaming MD5, CRC-32 and SHA-256 over byte buffers. MD5 and SHA-256 share one shape:
 * update() gathers input into a 64-byte buffer and hands each full block to transform(), which
 * mixes it into the chaining words, and hexDigest() feeds the padding and bit length back through
 * update() before writing the words out as lowercase hex with hexOf. CRC-32 needs no buffer: a
 * 256-entry table, built once, advances the running value a byte at a time. MD5 loads and emits
 * words little-endian, SHA-256 big-endian.
 */
#include "HashAlgorithms.h"

#include <cstdio>
#include <cstring>

namespace DOWNLOADER {

namespace {

// Every shift used in this file is between 2 and 25, so both shifts stay below 32.
uint32_t rotateLeft(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}
uint32_t rotateRight(uint32_t value, int bits) {
    return (value >> bits) | (value << (32 - bits));
}

// Two digits per byte, high nibble first: byte 0xA5 gives "a5".
std::string hexOf(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// Bytes 01 02 03 04 load as 0x04030201 here and as 0x01020304 in loadBigEndian.
uint32_t loadLittleEndian(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t loadBigEndian(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Per-round shift amounts and sine-derived constants of RFC 1321.
const int kMd5Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const uint32_t kMd5Constants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

const uint32_t kSha256Constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Byte-at-a-time table for the LSB-first CRC: entry i is i put through eight shift and
// conditional-XOR steps, so entry 0 stays 0.
struct Crc32Table {
    uint32_t entries[256];
    Crc32Table() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            entries[i] = value;
        }
    }
};

// A function-local static built on first use; C++11 runs that construction once even when several
// threads start hashing together.
const Crc32Table& crc32Table() {
    static const Crc32Table table;
    return table;
}

} // namespace

// byteCount_ counts every byte fed in, padding included, and also gives the buffer's fill level.
Md5State::Md5State() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, byteCount_(0), buffer_{} {}

void Md5State::transform(const unsigned char* block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = loadLittleEndian(block + i * 4);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // Four rounds of 16 steps, each with its own mixing function and message word index g: step 17
    // takes word (5*17+1)%16 = 6, step 33 word (3*33+5)%16 = 8, step 50 word (7*50)%16 = 14.
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The rotated sum becomes the new b while a, c and d shift one place along; after 64 steps
        // the four results are added onto state_ as the next chaining value.
        uint32_t rotated = rotateLeft(a + f + kMd5Constants[i] + m[g], kMd5Shifts[i]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5State::update(const unsigned char* data, size_t length) {
    // The fill level comes from the running total. Example: 60 buffered and 10 new bytes: 4
    // complete the buffer, which is hashed, no further full block remains, and the last 6 start a
    // fresh buffer, matching byteCount_ 70 & 63 = 6.
    size_t used = static_cast<size_t>(byteCount_ & 63);
    byteCount_ += length;
    size_t offset = 0;
    if (used > 0) {
        size_t room = 64 - used;
        if (length < room) {
            std::memcpy(buffer_ + used, data, length);
            return;
        }
        std::memcpy(buffer_ + used, data, room);
        transform(buffer_);
        offset = room;
    }
    for (; offset + 64 <= length; offset += 64)
        transform(data + offset);
    std::memcpy(buffer_, data + offset, length - offset);
}

// The bit length is read before padding, since the padding goes through update() and raises
// byteCount_. For 3 bytes: 24 bits; 0x80 brings the count to 4, 52 zeros to 56, the 8 length bytes
// to 64, one final block. The padding changes state_, so this is the last call on the object.
std::string Md5State::hexDigest() {
    uint64_t bits = byteCount_ * 8;
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(bits >> (i * 8));
    static const unsigned char pad80 = 0x80;
    static const unsigned char zero = 0;
    update(&pad80, 1);
    while ((byteCount_ & 63) != 56)
        update(&zero, 1);
    update(length, 8);
    unsigned char digest[16];
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<unsigned char>(state_[i >> 2] >> ((i & 3) * 8));
    return hexOf(digest, sizeof(digest));
}

// crc_ starts at all ones; each byte indexes the table with the low eight bits of crc XOR that
// byte.
void Crc32State::update(const unsigned char* data, size_t length) {
    const Crc32Table& table = crc32Table();
    uint32_t crc = crc_;
    for (size_t i = 0; i < length; ++i)
        crc = table.entries[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    crc_ = crc;
}

std::string Crc32State::hexDigest() {
    char text[9];
    // The final XOR works on a copy, so crc_ is unchanged and repeated calls give the same text;
    // eight digits plus the terminator fill text.
    std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(crc_ ^ 0xFFFFFFFFu));
    return text;
}

Sha256State::Sha256State()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      blockCount_(0), buffer_{}, buffered_(0) {}

// The 16 loaded words are stretched to 64, each new word built from the words 2, 7, 15 and 16
// places back.
void Sha256State::transform(const unsigned char* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = loadBigEndian(block + i * 4);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        uint32_t choose = (e & f) ^ (~e & g);
        uint32_t temp1 = h + s1 + choose + kSha256Constants[i] + w[i];
        uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        uint32_t temp2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + temp1;
        d = c;
        c = b;
        b = a;
        a = temp1 + temp2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
    // Counts every transformed block, padding blocks included; hexDigest reads it before padding.
    ++blockCount_;
}

// buffered_ holds the fill level directly. Example: 60 buffered and 10 new bytes: 4 complete the
// block, which is hashed, and buffered_ ends at 6.
void Sha256State::update(const unsigned char* data, size_t length) {
    size_t offset = 0;
    if (buffered_ > 0) {
        size_t room = 64 - buffered_;
        if (length < room) {
            std::memcpy(buffer_ + buffered_, data, length);
            buffered_ += length;
            return;
        }
        std::memcpy(buffer_ + buffered_, data, room);
        transform(buffer_);
        buffered_ = 0;
        offset = room;
    }
    for (; offset + 64 <= length; offset += 64)
        transform(data + offset);
    buffered_ = length - offset;
    std::memcpy(buffer_, data + offset, buffered_);
}

std::string Sha256State::hexDigest() {
    // Whole blocks plus the remainder, read before padding: 100 bytes leave blockCount_ 1 and
    // buffered_ 36, so 800 bits, written high byte first.
    uint64_t bits = (blockCount_ * 64 + buffered_) * 8;
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(bits >> (56 - i * 8));
    static const unsigned char pad80 = 0x80;
    static const unsigned char zero = 0;
    update(&pad80, 1);
    while (buffered_ != 56)
        update(&zero, 1);
    update(length, 8);
    unsigned char digest[32];
    // Each word goes out high byte first: byte 5 is state_[1] >> 16.
    for (int i = 0; i < 32; ++i)
        digest[i] = static_cast<unsigned char>(state_[i >> 2] >> ((3 - (i & 3)) * 8));
    return hexOf(digest, sizeof(digest));
}

} // namespace DOWNLOADER
