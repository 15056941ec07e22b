#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Running states of the digests behind the hash functions. Each object keeps
// all of its state, so digests may run on several threads at once.
namespace DOWNLOADER {

// MD5, RFC 1321.
class Md5State {
public:
    Md5State();
    void update(const unsigned char* data, size_t length);
    std::string hexDigest(); // finishes the digest

private:
    void transform(const unsigned char* block);

    uint32_t state_[4];
    uint64_t byteCount_;
    unsigned char buffer_[64];
};

// CRC-32/ISO-HDLC, the checksum of zip and PNG.
class Crc32State {
public:
    void update(const unsigned char* data, size_t length);
    std::string hexDigest();

private:
    uint32_t crc_ = 0xFFFFFFFFu;
};

// SHA-256, FIPS 180-4.
class Sha256State {
public:
    Sha256State();
    void update(const unsigned char* data, size_t length);
    std::string hexDigest(); // finishes the digest

private:
    void transform(const unsigned char* block);

    uint32_t state_[8];
    uint64_t blockCount_;
    unsigned char buffer_[64];
    size_t buffered_;
};

} // namespace DOWNLOADER
