#pragma once

#include <openssl/evp.h>

#include <string>

// AES-128 in ECB mode for the record of extracted packages: texts padded
// with a hexadecimal digit, enciphered block by block and written as
// uppercase hexadecimal.
class CAes128 {
public:
    static constexpr size_t kBlockSize = 16;

    // Under the key built into the program.
    CAes128();
    explicit CAes128(const unsigned char (&key)[kBlockSize]);
    ~CAes128();
    CAes128(const CAes128&) = delete;
    CAes128& operator=(const CAes128&) = delete;

    // The text padded with 1..16 copies of the hex digit of (pad length - 1),
    // enciphered and given as 32 uppercase hex digits a block.
    std::string EncryptToHex(const std::string& text);
    // The reverse. Never fails: wrong input gives meaningless text. A stray
    // last character (the CR of a line) is ignored; fewer than 30 digits
    // give an empty text.
    std::string DecryptFromHex(const std::string& hex);

    void EncryptBlock(const unsigned char* input, unsigned char* output);
    void DecryptBlock(const unsigned char* input, unsigned char* output);

private:
    void Init(const unsigned char* key);

    EVP_CIPHER_CTX* encrypt_ = nullptr;
    EVP_CIPHER_CTX* decrypt_ = nullptr;
};
