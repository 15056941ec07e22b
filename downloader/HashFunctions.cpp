/*
 * Computes MD5, CRC-32, SHA-1 and SHA-256 digests of a file or an open stream as hex text. Each
 * public function picks a state type and one template reads 1024 bytes at a time into it, checking
 * the context's events between reads so a running hash can be cancelled. The by-path form opens
 * and closes its own stream; the stream form rewinds first and leaves the stream open. The type
 * switches send an unknown HashType to CALCULATE_HASH_FAILED.
 */
#include "HashFunctions.h"

#include "CSHA1.h"
#include "DownloadContext.h"
#include "FileUtils.h"
#include "HashAlgorithms.h"

namespace DOWNLOADER {

namespace {

// Bytes per fread; a set event is noticed at the next block, so this bounds the reading done after
// a cancel.
constexpr size_t kReadBlock = 1024;

// CSHA1 keeps its digest apart from its running state; adapt it to the shape
// of the other states.
class Sha1State {
public:
    void update(const unsigned char* data, size_t length) { sha1_.update(data, length); }
    // Finalizes, then reads the hex text, so the templates finish every state with the same single
    // call.
    std::string hexDigest() {
        sha1_.finalize();
        return sha1_.hexDigest();
    }

private:
    CSHA1 sha1_;
};

// No context means no cancellation; doneEvent is a member and always checked, stopEvent a pointer
// checked only when not null.
bool stopRequested(const DownloadContext* context) {
    if (context == nullptr)
        return false;
    return context->doneEvent.isSetted() || (context->stopEvent != nullptr && context->stopEvent->isSetted());
}

template <typename State>
Result digestOpenStream(FILE* stream, const DownloadContext* context, std::string& digest) {
    State state;
    unsigned char block[kReadBlock];
    for (;;) {
        size_t read = fread(block, 1, sizeof(block), stream);
        if (read == 0)
            break;
        // The check follows a nonempty read and precedes the update, so a cancel is seen even on
        // the final short block and leaves digest untouched.
        if (stopRequested(context))
            return CANCELED;
        state.update(block, read);
    }
    // A read error would otherwise pass for the end of the file.
    if (ferror(stream))
        return CALCULATE_HASH_FAILED;
    // digest is written only here, so every failed or cancelled path leaves the caller's string as
    // it was.
    digest = state.hexDigest();
    return SUCCESSED;
}

template <typename State>
Result digestStream(FILE* stream, const DownloadContext* context, std::string& digest) {
    // Rewinds first, so a stream left at its end by writing is hashed from byte 0; a failed seek
    // counts as a hash failure.
    if (stream == nullptr || seekFile(stream, 0) != 0)
        return CALCULATE_HASH_FAILED;
    return digestOpenStream<State>(stream, context, digest);
}

template <typename State>
Result digestFile(const std::string& path, const DownloadContext* context, std::string& digest) {
    FILE* stream = openFile(path, "rb");
    if (stream == nullptr)
        return CALCULATE_HASH_FAILED;
    Result result = digestOpenStream<State>(stream, context, digest);
    // Closed on success, read error and cancel alike; the result is held to return afterwards.
    fclose(stream);
    return result;
}

// A fresh state finished with no update, giving the digest of zero bytes without opening anything.
template <typename State> std::string digestOfNothing() {
    State state;
    return state.hexDigest();
}

} // namespace

Result md5OfFile(const std::string& path, const DownloadContext* context, std::string& digest) {
    return digestFile<Md5State>(path, context, digest);
}

Result md5OfStream(FILE* stream, const DownloadContext* context, std::string& digest) {
    return digestStream<Md5State>(stream, context, digest);
}

Result crc32OfFile(const std::string& path, const DownloadContext* context, std::string& digest) {
    return digestFile<Crc32State>(path, context, digest);
}

Result crc32OfStream(FILE* stream, const DownloadContext* context, std::string& digest) {
    return digestStream<Crc32State>(stream, context, digest);
}

Result sha1OfFile(const std::string& path, const DownloadContext* context, std::string& digest) {
    return digestFile<Sha1State>(path, context, digest);
}

Result sha1OfStream(FILE* stream, const DownloadContext* context, std::string& digest) {
    return digestStream<Sha1State>(stream, context, digest);
}

Result sha256OfFile(const std::string& path, const DownloadContext* context, std::string& digest) {
    return digestFile<Sha256State>(path, context, digest);
}

Result sha256OfStream(FILE* stream, const DownloadContext* context, std::string& digest) {
    return digestStream<Sha256State>(stream, context, digest);
}

Result hashOfFile(HashType type, const std::string& path, const DownloadContext* context,
                  std::string& digest) {
    switch (type) {
    case HASH_TYPE_MD5:
        return md5OfFile(path, context, digest);
    case HASH_TYPE_CRC32:
        return crc32OfFile(path, context, digest);
    case HASH_TYPE_SHA1:
        return sha1OfFile(path, context, digest);
    case HASH_TYPE_SHA256:
        return sha256OfFile(path, context, digest);
    default:
        return CALCULATE_HASH_FAILED;
    }
}

Result hashOfStream(HashType type, FILE* stream, const DownloadContext* context, std::string& digest) {
    switch (type) {
    case HASH_TYPE_MD5:
        return md5OfStream(stream, context, digest);
    case HASH_TYPE_CRC32:
        return crc32OfStream(stream, context, digest);
    case HASH_TYPE_SHA1:
        return sha1OfStream(stream, context, digest);
    case HASH_TYPE_SHA256:
        return sha256OfStream(stream, context, digest);
    default:
        return CALCULATE_HASH_FAILED;
    }
}

// Reads nothing, so only an unknown type can fail.
Result hashOfNothing(HashType type, std::string& digest) {
    switch (type) {
    case HASH_TYPE_MD5:
        digest = digestOfNothing<Md5State>();
        return SUCCESSED;
    case HASH_TYPE_CRC32:
        digest = digestOfNothing<Crc32State>();
        return SUCCESSED;
    case HASH_TYPE_SHA1:
        digest = digestOfNothing<Sha1State>();
        return SUCCESSED;
    case HASH_TYPE_SHA256:
        digest = digestOfNothing<Sha256State>();
        return SUCCESSED;
    default:
        return CALCULATE_HASH_FAILED;
    }
}

} // namespace DOWNLOADER
