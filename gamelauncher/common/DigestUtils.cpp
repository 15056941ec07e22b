/*
 * Hashes text with SHA-256 into Base64 through an OpenSSL memory BIO behind a Base64 filter. It
 * also converts 16-byte blocks to and from uppercase hex, using the same digits both ways.
 */
#include "DigestUtils.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
const size_t kBlockSize = 16;

// BIO_free_all frees a whole chain, so freeing the filter at its head also frees the memory BIO.
struct BioChainDeleter {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string Sha256Base64(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH] = {};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);

    BIO* memory = BIO_new(BIO_s_mem());
    BIO* base64 = BIO_new(BIO_f_base64());
    // Until they are chained, each BIO is freed on its own; BIO_free accepts null.
    if (memory == nullptr || base64 == nullptr) {
        BIO_free(memory);
        BIO_free(base64);
        return std::string();
    }
    // Without this flag the Base64 filter ends its output with a newline.
    BIO_set_flags(base64, BIO_FLAGS_BASE64_NO_NL);
    std::unique_ptr<BIO, BioChainDeleter> chain(BIO_push(base64, memory));

    // The flush makes the filter emit its final padded group: 32 digest bytes give 44 characters,
    // the last one '='.
    if (BIO_write(chain.get(), digest, sizeof(digest)) != static_cast<int>(sizeof(digest)) ||
        BIO_flush(chain.get()) != 1)
        return std::string();
    BUF_MEM* encoded = nullptr;
    BIO_get_mem_ptr(memory, &encoded);
    if (encoded == nullptr)
        return std::string();
    // encoded points into the memory BIO, so the text is copied out before the chain is freed.
    return std::string(encoded->data, encoded->length);
}

std::string BlockToHex(const unsigned char* block) {
    std::string hex;
    hex.reserve(kBlockSize * 2);
    for (size_t i = 0; i < kBlockSize; ++i) {
        hex += kHexDigits[block[i] >> 4];
        hex += kHexDigits[block[i] & 0x0F];
    }
    return hex;
}

void HexToBytes(const std::string& hex, unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        size_t at = 2 * i;
        // HexDigitValue accepts only '0'-'9' and 'A'-'F'. Example: "4G" gives 4, "G4" gives 0, and
        // a pair past the end of the text gives 0.
        int high = at < hex.size() ? HexDigitValue(hex[at]) : -1;
        int low = at + 1 < hex.size() ? HexDigitValue(hex[at + 1]) : -1;
        if (high < 0)
            bytes[i] = 0;
        else if (low < 0)
            bytes[i] = static_cast<unsigned char>(high);
        else
            bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
}
