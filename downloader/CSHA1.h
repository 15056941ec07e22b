#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace DOWNLOADER {

// SHA-1 (FIPS 180-4). All working state, the message schedule included, lives
// in the object, so separate objects may run on separate threads.
class CSHA1 {
public:
    CSHA1();
    virtual ~CSHA1();

    void reset();
    void update(const unsigned char* data, size_t length);
    // Pads, takes the digest and wipes the working state.
    void finalize();
    // 40 lowercase hexadecimal digits of the digest taken by finalize.
    std::string hexDigest() const;

private:
    void transform(const unsigned char* block);

    uint32_t state_[5];
    uint64_t bitCount_;
    unsigned char buffer_[64];
    unsigned char digest_[20];
    uint32_t schedule_[80];
};

} // namespace DOWNLOADER
