/*
 * Checks the downloader's MD5, CRC-32, SHA-1 and SHA-256 helpers in both their by-path and
 * on-stream forms against fixed digests, and also tests the CSHA1 class directly. Table-driven
 * helpers map each HashType to its two function forms, write the input to a scratch file and
 * compare the lowercase hex results. Further tests drive a DownloadContext's doneEvent and
 * stopEvent to show that cancellation is checked after each 1024-byte block. Failures return an
 * error code and leave the output string as it was.
 */
#include "HashFunctions.h"

#include "CSHA1.h"
#include "DownloadContext.h"
#include "DownloaderTestSupport.h"
#include "FileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace DOWNLOADER;
using namespace downloader_test;

namespace {

// One known-answer case: a label for failure messages, the raw input bytes, the algorithm and the
// expected hex digest.
struct Vector {
    const char* name;
    std::string input;
    HashType type;
    const char* digest;
};

// Published vectors (RFC 1321, FIPS 180-4 examples, CRC-32/ISO-HDLC check
// value), and one input spanning several 1024-byte reads.
const std::vector<Vector>& vectors() {
    // Built once on first call and returned by reference, so every test sees the same rows.
    static const std::vector<Vector> rows = {
        {"md5 empty", "", HASH_TYPE_MD5, "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5 a", "a", HASH_TYPE_MD5, "0cc175b9c0f1b6a831c399e269772661"},
        {"md5 abc", "abc", HASH_TYPE_MD5, "900150983cd24fb0d6963f7d28e17f72"},
        {"md5 message digest", "message digest", HASH_TYPE_MD5, "f96b697d7cb7938d525a2f31aaf161d0"},
        {"md5 alphabet", "abcdefghijklmnopqrstuvwxyz", HASH_TYPE_MD5, "c3fcd3d76192e4007dfb496cca67e13b"},
        {"md5 80 digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         HASH_TYPE_MD5, "57edf4a22be3c955ac49da2e2107b67a"},
        {"crc32 empty", "", HASH_TYPE_CRC32, "00000000"},
        {"crc32 check", "123456789", HASH_TYPE_CRC32, "cbf43926"},
        {"sha1 empty", "", HASH_TYPE_SHA1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1 abc", "abc", HASH_TYPE_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1 448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", HASH_TYPE_SHA1,
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha256 empty", "", HASH_TYPE_SHA256,
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"sha256 abc", "abc", HASH_TYPE_SHA256,
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256 448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", HASH_TYPE_SHA256,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    return rows;
}

std::string multiBlock() {
    // Fills 2500 bytes with (i * 7 + 3) % 256, so byte 0 is 3, byte 1 is 10 and byte 37 wraps to
    // 6. At 1024 bytes per read this gives blocks of 1024, 1024 and 452, so the last read is
    // partial.
    std::string bytes(2500, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

using FileDigest = Result (*)(const std::string&, const DownloadContext*, std::string&);
using StreamDigest = Result (*)(FILE*, const DownloadContext*, std::string&);

// Any type other than MD5, CRC-32 or SHA-1 maps to the SHA-256 function, so an unknown type cannot
// be tested through this helper. The unknown-type case calls hashOfFile instead.
FileDigest fileForm(HashType type) {
    switch (type) {
    case HASH_TYPE_MD5:
        return md5OfFile;
    case HASH_TYPE_CRC32:
        return crc32OfFile;
    case HASH_TYPE_SHA1:
        return sha1OfFile;
    default:
        return sha256OfFile;
    }
}

StreamDigest streamForm(HashType type) {
    switch (type) {
    case HASH_TYPE_MD5:
        return md5OfStream;
    case HASH_TYPE_CRC32:
        return crc32OfStream;
    case HASH_TYPE_SHA1:
        return sha1OfStream;
    default:
        return sha256OfStream;
    }
}

void expectBothForms(const std::string& label, const std::string& input, HashType type,
                     const std::string& digest) {
    Scratch scratch;
    std::string path = scratch.path("input.bin");
    writeFile(path, input);

    std::string byPath;
    // With a null context no cancellation applies and the digest runs to completion.
    EXPECT_EQ(fileForm(type)(path, nullptr, byPath), SUCCESSED) << label;
    EXPECT_EQ(byPath, digest) << label;

    FILE* stream = openFile(path, "rb");
    ASSERT_NE(stream, nullptr) << label;
    fseek(stream, 0, SEEK_END); // the stream form starts from offset 0 wherever the stream stands
    std::string onStream;
    EXPECT_EQ(streamForm(type)(stream, nullptr, onStream), SUCCESSED) << label;
    EXPECT_EQ(onStream, digest) << label;
    // After digesting, the stream is left at the end of the input, for example at offset 3 for
    // "abc".
    EXPECT_EQ(_ftelli64(stream), static_cast<int64_t>(input.size())) << label << ": stream left at its end";
    fclose(stream);
}

} // namespace

TEST(HashFunctionsTest, PublishedVectors_ByPathAndOnStream) {
    for (const Vector& row : vectors())
        expectBothForms(row.name, row.input, row.type, row.digest);
}

TEST(HashFunctionsTest, InputsSpanningSeveralReads) {
    const struct {
        HashType type;
        const char* digest;
    } rows[] = {
        {HASH_TYPE_MD5, "1974f999ecd3884a25480a1b54c24120"},
        {HASH_TYPE_CRC32, "4c357ded"},
        {HASH_TYPE_SHA1, "9487d1e31cf022f6e2919dd65589810bd88e75bd"},
        {HASH_TYPE_SHA256, "86eb524982bb05fe864dd3b50d22bd3d58dbed5b1b895b5602d82eb3ca7c52cf"},
    };
    // The same 2500-byte input is run for each algorithm, so hash state must carry across block
    // boundaries that the short vectors never reach.
    for (const auto& row : rows)
        expectBothForms("2500 bytes, type " + std::to_string(row.type), multiBlock(), row.type, row.digest);
}

TEST(HashFunctionsTest, Sha1_MillionA) {
    // The long FIPS vector runs in memory; files stay small.
    CSHA1 sha1;
    std::string input(1000000, 'a');
    // update takes raw bytes and a length. finalize must come before hexDigest reads the result.
    sha1.update(reinterpret_cast<const unsigned char*>(input.data()), input.size());
    sha1.finalize();
    EXPECT_EQ(sha1.hexDigest(), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(HashFunctionsTest, Sha1_UpdatesInPiecesMatchOneUpdate) {
    std::string input = multiBlock();
    CSHA1 whole;
    whole.update(reinterpret_cast<const unsigned char*>(input.data()), input.size());
    whole.finalize();
    CSHA1 pieces;
    // Piece sizes run 1, 14, 27, 40, 53, 66, 79, 25, 38 and onward via step % 67 + 13, and
    // std::min clamps the last one. Boundaries therefore fall at uneven offsets inside SHA-1's
    // 64-byte blocks.
    for (size_t at = 0, step = 1; at < input.size(); at += step, step = step % 67 + 13)
        pieces.update(reinterpret_cast<const unsigned char*>(input.data()) + at,
                      std::min(step, input.size() - at));
    pieces.finalize();
    EXPECT_EQ(pieces.hexDigest(), whole.hexDigest());
}

TEST(HashFunctionsTest, Stop_EndsWithinOneBlock) {
    // A set doneEvent or stopEvent ends the digest after the first block read.
    const struct {
        const char* name;
        bool done;
        bool stop;
    } rows[] = {{"doneEvent set", true, false}, {"stopEvent set", false, true}};
    Scratch scratch;
    std::string path = scratch.path("big.bin");
    writeFile(path, std::string(8 * 1024, 'z'));
    for (const auto& row : rows) {
        for (HashType type : {HASH_TYPE_MD5, HASH_TYPE_CRC32, HASH_TYPE_SHA1, HASH_TYPE_SHA256}) {
            // A default DownloadContext starts with doneEvent set. The "doneEvent set" row leaves
            // it that way, while the stopEvent row unsets it and sets stop instead.
            DownloadContext context;
            Event stop;
            context.stopEvent = &stop;
            if (!row.done)
                context.doneEvent.unset();
            if (row.stop)
                stop.set();
            std::string label = std::string(row.name) + ", type " + std::to_string(type);

            FILE* stream = openFile(path, "rb");
            ASSERT_NE(stream, nullptr);
            std::string digest = "untouched";
            EXPECT_EQ(streamForm(type)(stream, &context, digest), CANCELED) << label;
            EXPECT_EQ(digest, "untouched") << label;
            // With cancellation already signalled, an 8 KiB file stops at offset 1024: one block
            // is read before the events are checked, and the digest string is never written.
            EXPECT_EQ(_ftelli64(stream), 1024) << label << ": read past the first block";
            fclose(stream);

            // The by-path form cancels the same way and also leaves the digest alone.
            EXPECT_EQ(fileForm(type)(path, &context, digest), CANCELED) << label;
            EXPECT_EQ(digest, "untouched") << label;
        }
    }
}

TEST(HashFunctionsTest, Stop_NotCheckedForAnEmptySource) {
    Scratch scratch;
    std::string path = scratch.path("empty.bin");
    writeFile(path, "");
    DownloadContext context; // doneEvent starts set
    std::string digest;
    // With no bytes to read the events are never checked, so the digest completes even though
    // doneEvent is set.
    EXPECT_EQ(md5OfFile(path, &context, digest), SUCCESSED);
    EXPECT_EQ(digest, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HashFunctionsTest, RunningJobWithoutStopDigestsWholeFile) {
    Scratch scratch;
    std::string path = scratch.path("f.bin");
    writeFile(path, multiBlock());
    DownloadContext context;
    Event stop;
    context.stopEvent = &stop;
    // With doneEvent unset and stop never set, hashOfFile dispatches to MD5 and reads all three
    // blocks. It gives the same digest as the multi-read table.
    context.doneEvent.unset();
    std::string digest;
    EXPECT_EQ(hashOfFile(HASH_TYPE_MD5, path, &context, digest), SUCCESSED);
    EXPECT_EQ(digest, "1974f999ecd3884a25480a1b54c24120");
}

TEST(HashFunctionsTest, UnreadableSourcesAndUnknownTypesFail) {
    Scratch scratch;
    std::string digest = "untouched";
    for (HashType type : {HASH_TYPE_MD5, HASH_TYPE_CRC32, HASH_TYPE_SHA1, HASH_TYPE_SHA256}) {
        // A missing path and a null stream each return CALCULATE_HASH_FAILED for every algorithm.
        EXPECT_EQ(fileForm(type)(scratch.path("missing.bin"), nullptr, digest), CALCULATE_HASH_FAILED)
            << type;
        EXPECT_EQ(streamForm(type)(nullptr, nullptr, digest), CALCULATE_HASH_FAILED) << type;
    }
    std::string path = scratch.path("f.bin");
    writeFile(path, "abc");
    // A HashType value that hashOfFile rejects fails the same way. Across all these failures,
    // digest keeps its prior value.
    EXPECT_EQ(hashOfFile(static_cast<HashType>(4), path, nullptr, digest), CALCULATE_HASH_FAILED);
    EXPECT_EQ(digest, "untouched");
}
