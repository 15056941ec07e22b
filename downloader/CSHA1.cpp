/*
 * Computes SHA-1 over data fed in pieces: update gathers bytes into 64-byte blocks and hands each
 * full block to transform, which mixes it into the five state words. finalize pads the message,
 * writes the digest and wipes the working state, and hexDigest formats the digest. Hashing another
 * message needs reset first.
 */
#include "CSHA1.h"

#include <cstdio>
#include <cstring>

namespace DOWNLOADER {

namespace {

uint32_t rotateLeft(uint32_t value, int bits) {
    // Called only with 1, 5 and 30, so both shifts stay below 32.
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

CSHA1::CSHA1() {
    reset();
}

CSHA1::~CSHA1() {
    reset();
}

void CSHA1::reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
    state_[4] = 0xC3D2E1F0;
    bitCount_ = 0;
    std::memset(buffer_, 0, sizeof(buffer_));
    std::memset(digest_, 0, sizeof(digest_));
    std::memset(schedule_, 0, sizeof(schedule_));
}

void CSHA1::transform(const unsigned char* block) {
    uint32_t* w = schedule_;
    // Block bytes are read big-endian into the first 16 words; the other 64 are expanded from
    // them.
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(block[i * 4]) << 24) | (uint32_t(block[i * 4 + 1]) << 16) |
               (uint32_t(block[i * 4 + 2]) << 8) | uint32_t(block[i * 4 + 3]);
    for (int i = 16; i < 80; ++i)
        w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t temp = rotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = temp;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

void CSHA1::update(const unsigned char* data, size_t length) {
    // Bytes already waiting in buffer_, taken from the count before it grows; with 60 waiting and
    // 10 new, 4 complete the block, it is transformed, and 6 start the next one.
    size_t used = static_cast<size_t>((bitCount_ >> 3) & 63);
    bitCount_ += static_cast<uint64_t>(length) << 3;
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

void CSHA1::finalize() {
    unsigned char length[8];
    // The length in bits, big-endian, taken before the padding changes bitCount_.
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(bitCount_ >> (56 - i * 8));
    static const unsigned char pad80 = 0x80;
    static const unsigned char zero = 0;
    update(&pad80, 1);
    // Zeros until the byte count is 56 mod 64: a 3-byte message gets 0x80, 52 zeros and 8 length
    // bytes, one block.
    while (((bitCount_ >> 3) & 63) != 56)
        update(&zero, 1);
    update(length, 8);
    for (int i = 0; i < 20; ++i)
        digest_[i] = static_cast<unsigned char>(state_[i >> 2] >> ((3 - (i & 3)) * 8));

    // Leave nothing of the message behind in the object.
    std::memset(buffer_, 0, sizeof(buffer_));
    std::memset(state_, 0, sizeof(state_));
    bitCount_ = 0;
    // Hashing the zeroed block overwrites the schedule, which still held words of the last message
    // block.
    transform(buffer_);
}

std::string CSHA1::hexDigest() const {
    std::string text;
    char pair[3];
    for (unsigned char byte : digest_) {
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        text += pair;
    }
    return text;
}

} // namespace DOWNLOADER
