/*
 * Tests the file stream classes on their own, without the engine: CInFileStream's reference
 * counting, interface list, reads, sizes and properties, and COutFileStream's open modes, writes,
 * seeks and resizing. Most cases work on a file in a scratch folder and check the bytes on disk
 * through the test helpers.
 */
#include "ArchiveTestSupport.h"
#include "CInFileStream.h"
#include "COutFileStream.h"
#include "ComPtr.h"
#include "TestScratch.h"

#include <gtest/gtest.h>

using test_scratch::ScratchFolder;

namespace {

// Builds data that differs from byte to byte and from block to block. i*131 repeats every 256
// bytes, and i/4096 shifts each 4096-byte block, so byte 0 is 0 and byte 4096 is 1.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    return bytes;
}

TEST(FileStreamsTest, ReferenceCount_StartsAtZeroAndQueryInterfaceSharesIt) {
    CInFileStream* stream = new CInFileStream;
    // The count starts at 0, so the first AddRef returns 1, and the test owns that reference until
    // the last Release.
    EXPECT_EQ(1u, stream->AddRef());

    struct Row {
        const char* name;
        const GUID& iid;
    } rows[] = {{"IUnknown", kIidIUnknown},
                {"IInStream", kIidIInStream},
                {"IStreamGetSize", kIidIStreamGetSize},
                {"IStreamGetProps", kIidIStreamGetProps},
                {"IStreamGetProps2", kIidIStreamGetProps2}};
    for (const Row& row : rows) {
        void* object = nullptr;
        EXPECT_EQ(S_OK, stream->QueryInterface(row.iid, &object)) << row.name;
        ASSERT_NE(nullptr, object) << row.name;
        // The query added a reference, taking the count to 2, so AddRef gives 3 and two Releases
        // bring it back to the test's 1. This shows that every listed interface shares one count.
        EXPECT_EQ(3u, static_cast<IUnknown*>(object)->AddRef()) << row.name;
        EXPECT_EQ(2u, static_cast<IUnknown*>(object)->Release()) << row.name;
        EXPECT_EQ(1u, static_cast<IUnknown*>(object)->Release()) << row.name;
    }
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, stream->QueryInterface(kIidIOutStream, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(0u, stream->Release());
}

TEST(FileStreamsTest, OutStream_OpenModesAndLargeWrite) {
    ScratchFolder scratch;
    std::wstring path = scratch.File(L"out.bin");
    test_scratch::WriteBytes(path, "existing content");

    ComPtr<COutFileStream> stream(new COutFileStream);
    // OpenForCreation refuses a file that exists and leaves its content alone; OpenForOverwriting
    // then replaces it.
    EXPECT_FALSE(stream->OpenForCreation(path));
    EXPECT_EQ("existing content", test_scratch::ReadBytes(path));

    ASSERT_TRUE(stream->OpenForOverwriting(path));
    const std::string data = Pattern(10u << 20);
    uint32_t written = 0;
    // A single 10 MiB Write must be taken whole: both written and ProcessedSize report the full
    // size.
    EXPECT_EQ(S_OK, stream->Write(data.data(), static_cast<uint32_t>(data.size()), &written));
    EXPECT_EQ(data.size(), written);
    EXPECT_EQ(data.size(), stream->ProcessedSize());
    EXPECT_TRUE(stream->Close());
    EXPECT_EQ(data, test_scratch::ReadBytes(path));
}

TEST(FileStreamsTest, OutStream_SeekAndSetSize) {
    ScratchFolder scratch;
    std::wstring path = scratch.File(L"sized.bin");
    ComPtr<COutFileStream> stream(new COutFileStream);
    ASSERT_TRUE(stream->OpenForCreation(path));
    ASSERT_EQ(S_OK, stream->Write("0123456789", 10, nullptr));

    uint64_t position = 0;
    EXPECT_EQ(kInvalidSeekOrigin, stream->Seek(0, 3, &position));
    // Worked through: after 10 bytes, -4 from the end is 6. SetSize(8) cuts the file to 01234567
    // without moving the position, and AB written at 6 gives 012345AB.
    EXPECT_EQ(S_OK, stream->Seek(-4, kSeekEnd, &position));
    EXPECT_EQ(6u, position);
    EXPECT_EQ(S_OK, stream->SetSize(8));
    EXPECT_EQ(S_OK, stream->Seek(0, kSeekCur, &position));
    EXPECT_EQ(6u, position) << "SetSize keeps the position";
    EXPECT_EQ(S_OK, stream->Write("AB", 2, nullptr));
    EXPECT_TRUE(stream->Close());
    EXPECT_EQ("012345AB", test_scratch::ReadBytes(path));
}

TEST(FileStreamsTest, InStream_ReadsSizesAndProperties) {
    ScratchFolder scratch;
    std::wstring path = scratch.File(L"in.bin");
    const std::string data = Pattern(5u << 20);
    test_scratch::WriteBytes(path, data);

    ComPtr<CInFileStream> stream(new CInFileStream);
    ASSERT_TRUE(stream->Open(path));
    uint64_t size = 0;
    EXPECT_EQ(S_OK, stream->GetSize(&size));
    EXPECT_EQ(data.size(), size);

    std::string read(data.size(), '\0');
    uint32_t got = 0;
    EXPECT_EQ(S_OK, stream->Read(&read[0], static_cast<uint32_t>(read.size()), &got));
    // Read hands back at most 4 MiB per call. A 5 MiB file therefore takes two reads, 4 MiB and
    // then 1 MiB, and a third read at the end returns 0 bytes with S_OK.
    EXPECT_EQ(4u << 20, got) << "one read gives at most 4 MiB";
    uint32_t rest = 0;
    EXPECT_EQ(S_OK, stream->Read(&read[got], static_cast<uint32_t>(read.size() - got), &rest));
    EXPECT_EQ(data, read.substr(0, got + rest));
    EXPECT_EQ(S_OK, stream->Read(&read[0], 16, &got));
    EXPECT_EQ(0u, got) << "at the end of the file";

    CStreamFileProps props = {};
    EXPECT_EQ(S_OK, stream->GetProps2(&props));
    EXPECT_EQ(data.size(), props.size);
    EXPECT_EQ(1u, props.numLinks);
    EXPECT_EQ(0u, props.fileIdHigh);
    WIN32_FILE_ATTRIBUTE_DATA info = {};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info);
    EXPECT_EQ(0, CompareFileTime(&info.ftLastWriteTime, &props.modificationTime));

    uint64_t propsSize = 0;
    uint32_t attributes = 0;
    // Null pointers stand for properties not asked for; only size and attributes are checked here.
    EXPECT_EQ(S_OK, stream->GetProps(&propsSize, nullptr, nullptr, nullptr, &attributes));
    EXPECT_EQ(data.size(), propsSize);
    EXPECT_EQ(info.dwFileAttributes, attributes);
}

// A failed query must read as a failure: a bare Windows error code is a
// positive value, which callers take for success.
TEST(FileStreamsTest, InStream_QueriesOnAFileNotOpenFail) {
    ComPtr<CInFileStream> stream(new CInFileStream);
    ScratchFolder scratch;
    EXPECT_FALSE(stream->Open(scratch.File(L"missing.bin")));
    uint64_t size = 0;
    CStreamFileProps props = {};
    EXPECT_TRUE(FAILED(stream->GetSize(&size)));
    EXPECT_TRUE(FAILED(stream->GetProps(&size, nullptr, nullptr, nullptr, nullptr)));
    EXPECT_TRUE(FAILED(stream->GetProps2(&props)));
    // 7 is a sentinel, so the test sees a failed Read reset the count to 0.
    uint32_t got = 7;
    char buffer[4];
    EXPECT_TRUE(FAILED(stream->Read(buffer, sizeof(buffer), &got)));
    EXPECT_EQ(0u, got);
}

} // namespace
