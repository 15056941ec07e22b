#include "CMD5.h"

#include "TestScratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <streambuf>
#include <string>

namespace {

std::string Pattern(size_t length) {
    std::string data(length, '\0');
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return data;
}

// Bytes that never repeat at a short period, so a block read twice or out
// of order changes the digest.
std::string Varied(size_t length) {
    std::string data(length, '\0');
    uint32_t state = 2463534242u;
    for (size_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        data[i] = static_cast<char>(state >> 24);
    }
    return data;
}

std::string DigestOf(const std::string& data) {
    CMD5 md5;
    md5.UpdateString(data);
    return md5.ToHexString();
}

} // namespace

TEST(CMD5Test, Rfc1321Vectors_MatchInLowercase) {
    struct Row {
        const char* input;
        const char* digest;
    };
    const Row rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DigestOf(row.input), row.digest) << '"' << row.input << '"';
        EXPECT_EQ(Md5Hex(row.input), row.digest) << "Md5Hex \"" << row.input << '"';
    }
}

// Lengths around both padding branches (index below 56 or not) and around
// whole blocks, fed in one call and in pieces of several sizes; OpenSSL's
// digest is the reference.
TEST(CMD5Test, Update_PiecewiseEqualsOneCallAtBlockBoundaries) {
    const size_t lengths[] = {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
    const size_t pieces[] = {1, 3, 55, 64, 100};
    for (size_t length : lengths) {
        std::string data = Pattern(length);
        std::string expected = Md5Hex(data);
        EXPECT_EQ(DigestOf(data), expected) << "one call, length " << length;
        for (size_t piece : pieces) {
            CMD5 md5;
            for (size_t offset = 0; offset < length; offset += piece)
                md5.Update(data.data() + offset, std::min(piece, length - offset));
            EXPECT_EQ(md5.ToHexString(), expected) << "length " << length << " in pieces of " << piece;
        }
    }
}

// A digest taken in the middle leaves the running state alone, also when 56
// or more bytes wait in the block buffer (the padding then spans two blocks).
TEST(CMD5Test, ToHexString_MidwayDigestDoesNotDisturbLaterInput) {
    const size_t prefixes[] = {1, 55, 56, 60, 63, 64, 100};
    std::string data = Pattern(300);
    for (size_t prefix : prefixes) {
        CMD5 md5;
        md5.Update(data.data(), prefix);
        std::string first = md5.ToHexString();
        EXPECT_EQ(first, Md5Hex(data.substr(0, prefix))) << "prefix " << prefix;
        EXPECT_EQ(md5.ToHexString(), first) << "second digest, prefix " << prefix;
        md5.Update(data.data() + prefix, data.size() - prefix);
        EXPECT_EQ(md5.ToHexString(), Md5Hex(data)) << "after continuing, prefix " << prefix;
    }
}

TEST(CMD5Test, Reset_StartsOverButKeepsTheAbortFlag) {
    CMD5 md5;
    EXPECT_FALSE(md5.IsAborted());
    md5.UpdateString("stale");
    md5.ToHexString();
    md5.SetAbort(true);

    md5.Reset();
    md5.UpdateString("abc");

    EXPECT_EQ(md5.ToHexString(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_TRUE(md5.IsAborted());
}

class CMD5StreamTest : public ::testing::Test {
protected:
    std::wstring WriteFile(const std::string& bytes) {
        std::wstring path = scratch_.File(L"data.bin");
        test_scratch::WriteBytes(path, bytes);
        return path;
    }

    test_scratch::ScratchFolder scratch_;
};

TEST_F(CMD5StreamTest, UpdateFromStream_HashesTheRestAndClosesTheStream) {
    const size_t lengths[] = {0, 1023, 1024, 1025, 1000000};
    for (size_t length : lengths) {
        std::string data = Pattern(length);
        std::ifstream stream(WriteFile(data).c_str(), std::ios::binary);
        ASSERT_TRUE(stream.is_open());
        CMD5 md5;

        md5.UpdateFromStream(stream);

        EXPECT_EQ(md5.ToHexString(), Md5Hex(data)) << "length " << length;
        EXPECT_FALSE(stream.is_open()) << "length " << length;
    }
}

// Lengths around the read buffer's size, where a refill starts in the
// middle of a 1 KiB read.
TEST_F(CMD5StreamTest, HashInputFile_FeedsUpdateFromStreamAcrossBufferRefills) {
    const size_t buffer = CHashInputFile::kBufferSize;
    const size_t lengths[] = {0, 1, buffer - 1, buffer, buffer + 1, 3 * buffer + 517};
    for (size_t length : lengths) {
        std::string data = Varied(length);
        CHashInputFile file(WriteFile(data));
        ASSERT_TRUE(file.IsOpen()) << "length " << length;
        CMD5 md5;

        md5.UpdateFromStream(file.Stream());

        EXPECT_EQ(md5.ToHexString(), Md5Hex(data)) << "length " << length;
        EXPECT_FALSE(file.IsOpen()) << "length " << length;
    }
}

// The point of the class: a 1 KiB read fills the large buffer, so the
// next reads cost no system call.
TEST_F(CMD5StreamTest, HashInputFile_OneSmallReadFillsTheLargeBuffer) {
    CHashInputFile file(WriteFile(Varied(2 * CHashInputFile::kBufferSize)));
    ASSERT_TRUE(file.IsOpen());
    char block[CMD5::kStreamBlockSize];

    file.Stream().read(block, sizeof(block));

    EXPECT_GE(file.Stream().rdbuf()->in_avail(),
              static_cast<std::streamsize>(CHashInputFile::kBufferSize / 2));
}

// One object over many files, as the repair scan uses it: each digest is of
// its own file only, whether the one before was read to its end, left half
// read, or missing.
TEST_F(CMD5StreamTest, HashInputFile_OpenedAgainHashesEachFileOnItsOwn) {
    const std::string first = Varied(CHashInputFile::kBufferSize + 3000);
    const std::string second = Pattern(5000);
    std::wstring firstPath = scratch_.File(L"first.bin");
    std::wstring secondPath = scratch_.File(L"second.bin");
    test_scratch::WriteBytes(firstPath, first);
    test_scratch::WriteBytes(secondPath, second);
    CHashInputFile file;
    EXPECT_FALSE(file.IsOpen());
    CMD5 md5;

    ASSERT_TRUE(file.Open(firstPath));
    md5.UpdateFromStream(file.Stream());
    EXPECT_EQ(md5.ToHexString(), Md5Hex(first));

    ASSERT_TRUE(file.Open(secondPath));
    char block[CMD5::kStreamBlockSize];
    file.Stream().read(block, sizeof(block));
    ASSERT_TRUE(file.Open(firstPath));
    md5.Reset();
    md5.UpdateFromStream(file.Stream());
    EXPECT_EQ(md5.ToHexString(), Md5Hex(first)) << "after a file left half read";

    EXPECT_FALSE(file.Open(scratch_.File(L"missing.bin")));
    ASSERT_TRUE(file.Open(secondPath));
    md5.Reset();
    md5.UpdateFromStream(file.Stream());
    EXPECT_EQ(md5.ToHexString(), Md5Hex(second)) << "after a missing file";
}

TEST_F(CMD5StreamTest, HashInputFile_MissingFileIsNotOpen) {
    CHashInputFile file(scratch_.File(L"missing.bin"));

    EXPECT_FALSE(file.IsOpen());
}

TEST_F(CMD5StreamTest, UpdateFromStream_AbortSetFromTheStartAddsNothing) {
    std::ifstream stream(WriteFile(Pattern(1000000)).c_str(), std::ios::binary);
    ASSERT_TRUE(stream.is_open());
    CMD5 md5;
    md5.SetAbort(true);

    md5.UpdateFromStream(stream);

    EXPECT_EQ(md5.ToHexString(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_FALSE(stream.is_open());
}

// An endless source of pattern bytes, 1024 per refill, that raises the
// hash's abort flag while serving its third refill, the way the window's
// close does from another thread.
class AbortingSource : public std::streambuf {
public:
    explicit AbortingSource(CMD5& md5) : md5_(md5), bytes_(Pattern(4096)) {}

protected:
    int_type underflow() override {
        ++refills_;
        if (refills_ == 3)
            md5_.SetAbort(true);
        char* block = &bytes_[(refills_ - 1) % 4 * 1024];
        setg(block, block, block + 1024);
        return traits_type::to_int_type(*block);
    }

private:
    CMD5& md5_;
    std::string bytes_;
    int refills_ = 0;
};

TEST_F(CMD5StreamTest, UpdateFromStream_AbortSetMidwayCoversOnlyTheBlocksRead) {
    std::ifstream stream(WriteFile("x").c_str(), std::ios::binary);
    ASSERT_TRUE(stream.is_open());
    CMD5 md5;
    AbortingSource source(md5);
    stream.std::ios::rdbuf(&source);

    md5.UpdateFromStream(stream);

    EXPECT_EQ(md5.ToHexString(), Md5Hex(Pattern(4096).substr(0, 3 * 1024)));
    EXPECT_FALSE(stream.is_open());
}

TEST_F(CMD5StreamTest, UpdateFromStream_FailedStreamAddsNothingAndStaysOpen) {
    std::ifstream stream(WriteFile("abc").c_str(), std::ios::binary);
    ASSERT_TRUE(stream.is_open());
    stream.setstate(std::ios::failbit);
    CMD5 md5;

    md5.UpdateFromStream(stream);

    EXPECT_EQ(md5.ToHexString(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(stream.is_open());
}
