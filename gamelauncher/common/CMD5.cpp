/*
 * Computes MD5 digests in two ways: CMD5 keeps a running state that Update feeds through Append,
 * which fills a 64-byte buffer and hands each full block to Compress, while Md5Hex hashes one text
 * in a single OpenSSL pass. ToHexString runs Finalize on a padded copy of that state and keeps the
 * digest until the next Update clears finalized_. UpdateFromStream feeds a stream into Update in 1
 * KiB reads and checks the abort flag between reads. CHashInputFile supplies such streams, with
 * one large buffer reused for every file it opens.
 */
#include "CMD5.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

// Indexed by a nibble from 0 to 15, so each byte becomes two lowercase digits.
const char kHexDigits[] = "0123456789abcdef";

// Words are read low byte first: the bytes 01 02 03 04 give 0x04030201.
uint32_t ReadLittleEndian(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The inverse of ReadLittleEndian, used for both the bit count and the digest bytes.
void WriteLittleEndian(uint32_t value, unsigned char* bytes) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
    bytes[2] = static_cast<unsigned char>(value >> 16);
    bytes[3] = static_cast<unsigned char>(value >> 24);
}

// Called here only with shifts from 4 to 23, so neither shift count reaches 32.
inline uint32_t RotateLeft(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The four round functions, one for each group of sixteen steps in Compress.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (~x & z);
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & z) | (y & ~z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}

// One step adds the round function, a message word and the step constant into a, rotates a, then
// adds b. The callers pass a, b, c and d in a different order from one step to the next.
#define MD5_STEP(f, a, b, c, d, x, s, ac)                                                                    \
    (a) += f((b), (c), (d)) + (x) + static_cast<uint32_t>(ac);                                               \
    (a) = RotateLeft((a), (s)) + (b)

// Mixes one 64-byte block into the four chaining values. Sixteen little-endian words go through
// four groups of sixteen steps, and the result is added onto the state rather than replacing it.
void Compress(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = ReadLittleEndian(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

    MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5_STEP

// The running part of the digest: chaining values, bit count and the bytes of
// the block not yet compressed.
void Append(uint32_t state[4], uint32_t count[2], unsigned char buffer[64], const unsigned char* data,
            size_t length) {
    // The position of the pending bytes is taken from the bit count before it grows. The count is
    // summed in 64 bits, so a carry out of the low word reaches count[1].
    size_t index = (count[0] >> 3) & 63;
    uint64_t bits = (static_cast<uint64_t>(count[1]) << 32 | count[0]) + static_cast<uint64_t>(length) * 8;
    count[0] = static_cast<uint32_t>(bits);
    count[1] = static_cast<uint32_t>(bits >> 32);

    size_t free = 64 - index;
    size_t used = 0;
    // Example: with 10 bytes pending and 100 added, 54 bytes fill the buffer, which is compressed.
    // No whole 64-byte block is left after that, so the last 46 bytes start a fresh buffer.
    if (length >= free) {
        std::memcpy(buffer + index, data, free);
        Compress(state, buffer);
        // Whole blocks straight from the input, without a copy.
        for (used = free; used + 63 < length; used += 64)
            Compress(state, data + used);
        index = 0;
    }
    // Either fewer bytes than free arrived, or this is the remainder after the whole blocks; in
    // both cases less than one block stays pending.
    std::memcpy(buffer + index, data + used, length - used);
}

} // namespace

CMD5::CMD5() {
    Reset();
}

void CMD5::Reset() {
    // The fixed MD5 starting values. Zeroing the count and the buffer makes the next input hash as
    // if nothing came before it.
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    count_[0] = count_[1] = 0;
    std::memset(buffer_, 0, sizeof(buffer_));
    std::memset(digest_, 0, sizeof(digest_));
    finalized_ = false;
}

void CMD5::Update(const void* data, size_t length) {
    // New input makes the stored digest stale, so the next ToHexString computes it again.
    // Zero-length input skips Append and leaves the state as it is.
    finalized_ = false;
    if (length > 0)
        Append(state_, count_, buffer_, static_cast<const unsigned char*>(data), length);
}

void CMD5::UpdateString(const std::string& text) {
    Update(text.data(), text.size());
}

void CMD5::UpdateFromStream(std::ifstream& stream) {
    if (stream.fail() || stream.bad())
        return;
    char block[kStreamBlockSize];
    while (!stream.eof() && !IsAborted()) {
        stream.read(block, sizeof(block));
        std::streamsize got = stream.gcount();
        // A short final read sets eof and fail but still reports its bytes, so those bytes are
        // hashed before the loop stops.
        if (got > 0)
            Update(block, static_cast<size_t>(got));
        // A read error ends the loop like the end of the stream.
        if (stream.eof() || stream.fail())
            break;
    }
    // The stream is closed on every way out of the loop, an abort included.
    stream.close();
}

// One buffer of kBufferSize per object, shared by each file it opens in turn.
CHashInputFile::CHashInputFile() : buffer_(new char[kBufferSize]) {}

CHashInputFile::CHashInputFile(const std::wstring& path) : CHashInputFile() {
    Open(path);
}

bool CHashInputFile::Open(const std::wstring& path) {
    if (stream_.is_open())
        stream_.close();
    // Clears the eof or fail flags that the previous file left behind before the next open.
    stream_.clear();
    // The buffer is only taken while no file is open.
    stream_.rdbuf()->pubsetbuf(buffer_.get(), static_cast<std::streamsize>(kBufferSize));
    stream_.open(path.c_str(), std::ios::binary);
    return stream_.is_open();
}

// Changes only the chaining values; count_ and buffer_ stay as they are.
void CMD5::Transform(const unsigned char block[64]) {
    Compress(state_, block);
}

// Pads a copy of the running state, so that the object can go on taking bytes
// and a second digest of the same bytes gives the same value. (Padding the
// object itself and restoring only the chaining values and the count would
// overwrite pending buffer bytes whenever 56 or more of them wait.)
void CMD5::Finalize() {
    uint32_t state[4] = {state_[0], state_[1], state_[2], state_[3]};
    uint32_t count[2] = {count_[0], count_[1]};
    unsigned char buffer[64];
    std::memcpy(buffer, buffer_, sizeof(buffer));

    // The length is captured before padding, because the Append calls below raise count.
    unsigned char bitCount[8];
    WriteLittleEndian(count[0], bitCount);
    WriteLittleEndian(count[1], bitCount + 4);
    // One 0x80 byte, then zeros.
    static const unsigned char kPadding[64] = {0x80};
    size_t index = (count[0] >> 3) & 63;
    // Pads so that 56 bytes of the last block are used, which leaves 8 for the length. With 0
    // bytes pending the padding is 56 bytes and one block; with 60 pending it is 60 bytes and two
    // blocks.
    size_t padLength = index < 56 ? 56 - index : 120 - index;
    Append(state, count, buffer, kPadding, padLength);
    Append(state, count, buffer, bitCount, sizeof(bitCount));

    for (int i = 0; i < 4; ++i)
        WriteLittleEndian(state[i], digest_ + 4 * i);
    finalized_ = true;
}

std::string CMD5::ToHexString() {
    if (!finalized_)
        Finalize();
    // Each byte gives its high nibble first, so 0x3a becomes "3a".
    std::string hex(32, '0');
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kHexDigits[digest_[i] >> 4];
        hex[2 * i + 1] = kHexDigits[digest_[i] & 0x0F];
    }
    return hex;
}

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Without a context the result is an empty string, not a digest.
    if (context == nullptr)
        return {};
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    EVP_DigestUpdate(context, text.data(), text.size());
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::string hex;
    // The digest call sets length, and the loop writes two digits for each byte it reported.
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHexDigits[digest[i] >> 4]);
        hex.push_back(kHexDigits[digest[i] & 0x0F]);
    }
    return hex;
}
