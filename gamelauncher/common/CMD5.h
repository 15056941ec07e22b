#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

// Incremental MD5 (RFC 1321) for request signatures and for checking
// downloaded packages and game files. The digest can be taken at any point
// without disturbing the running state, so more bytes may follow.
class CMD5 {
public:
    CMD5();

    // Back to the initial state for the next input. The abort flag is left
    // as it is: the owner clears it, because a stop requested by another
    // thread must survive the reset of the next file.
    void Reset();

    void Update(const void* data, size_t length);
    void UpdateString(const std::string& text);
    // Adds the rest of a stream opened in binary mode, in blocks of
    // kStreamBlockSize, and closes it. Stops early once the abort flag is set;
    // the digest then covers only what was read. A stream already in a failed
    // state adds nothing and stays open.
    void UpdateFromStream(std::ifstream& stream);

    // Compresses one 64-byte block into the chaining values.
    void Transform(const unsigned char block[64]);

    // 32 lowercase hex digits of the digest of everything added so far.
    std::string ToHexString();

    // Written by another thread to stop UpdateFromStream; never cleared here.
    void SetAbort(bool abort) { abort_.store(abort); }
    bool IsAborted() const { return abort_.load(); }

    static constexpr size_t kStreamBlockSize = 1024;

private:
    void Finalize();

    uint32_t state_[4];
    uint32_t count_[2]; // bits added, low word first
    unsigned char buffer_[64];
    unsigned char digest_[16];
    bool finalized_ = false;
    std::atomic<bool> abort_{false};
};

// A file opened for CMD5::UpdateFromStream with a large read buffer beneath
// its 1 KiB reads: the stream's own buffer is smaller than one read, so
// each read would be a system call of its own (a million for a 1 GiB
// package, which under Wine cost more than the digest).
class CHashInputFile {
public:
    CHashInputFile();
    explicit CHashInputFile(const std::wstring& path);
    CHashInputFile(const CHashInputFile&) = delete;
    CHashInputFile& operator=(const CHashInputFile&) = delete;

    // Opens the next file over the same buffer (a scan of thousands of files
    // takes one buffer, not one each); closes the one before. Whether it opened.
    bool Open(const std::wstring& path);

    bool IsOpen() const { return stream_.is_open(); }
    std::ifstream& Stream() { return stream_; }

    static constexpr size_t kBufferSize = 1u << 20;

private:
    // Declared before the stream, so it outlives it.
    std::unique_ptr<char[]> buffer_;
    std::ifstream stream_;
};

// One-shot MD5 of the text's bytes through OpenSSL, as 32 lowercase hex digits.
std::string Md5Hex(const std::string& text);
