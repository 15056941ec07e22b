/*
 * Tests CIDataObject, an IDataObject that keeps FORMATETC and STGMEDIUM pairs given through
 * SetData and answers QueryGetData, GetData and EnumFormatEtc from them. Each fixture initializes
 * OLE, holds the object by one reference, and releases it before uninitializing. The helpers build
 * HGLOBAL text media, so tests can show that SetData with fRelease FALSE takes its own copy and
 * that each GetData hands out a fresh duplicate. Stream media and pUnkForRelease are shared by
 * reference instead, and file names are copied. The remaining IDataObject calls return fixed
 * codes.
 */
#include "CIDataObject.h"

#include "DropTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using drop_test::Format;
using SkinUI::CIDataObject;

namespace {

// Allocates strlen + 1 bytes so the terminator is stored too; for example, "files" takes 6 bytes.
// The memory is moveable, so it has to be locked before writing.
HGLOBAL GlobalText(const char* text) {
    size_t size = std::strlen(text) + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(memory), text, size);
    GlobalUnlock(memory);
    return memory;
}

// Builds the string up to the first null, so it relies on the stored text being terminated, as
// GlobalText guarantees.
std::string ReadGlobal(HGLOBAL memory) {
    std::string text(static_cast<const char*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    return text;
}

// Zero-initializing leaves pUnkForRelease null, so ReleaseStgMedium on this medium frees the
// HGLOBAL itself.
STGMEDIUM GlobalMedium(HGLOBAL memory) {
    STGMEDIUM medium = {};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = memory;
    return medium;
}

class CIDataObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        // The fixture takes one reference, and TearDown gives it back before OLE is uninitialized.
        data_ = new CIDataObject(nullptr);
        data_->AddRef();
    }
    void TearDown() override {
        data_->Release();
        OleUninitialize();
    }

    // With fRelease FALSE the data object must take its own copy, because the test frees the
    // medium right after SetData.
    void StoreCopy(CLIPFORMAT cf, const char* text) {
        FORMATETC format = Format(cf, TYMED_HGLOBAL);
        STGMEDIUM medium = GlobalMedium(GlobalText(text));
        ASSERT_EQ(data_->SetData(&format, &medium, FALSE), S_OK);
        ReleaseStgMedium(&medium);
    }

    CIDataObject* data_ = nullptr;
};

} // namespace

TEST_F(CIDataObjectTest, QueryGetDataJudgesAspectTymedAndFormat) {
    FORMATETC empty = Format(CF_HDROP, TYMED_HGLOBAL);
    // The rows below show that when no stored entry matches, the last stored entry picks the
    // error. With nothing stored, the answer is DV_E_TYMED.
    EXPECT_EQ(data_->QueryGetData(&empty), DV_E_TYMED) << "nothing stored";

    StoreCopy(CF_HDROP, "files");
    FORMATETC bitmap = Format(CF_BITMAP, TYMED_GDI);
    STGMEDIUM bitmapMedium = {};
    bitmapMedium.tymed = TYMED_GDI;
    bitmapMedium.hBitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    // fRelease TRUE hands the bitmap over to the data object, so the test never deletes it.
    ASSERT_EQ(data_->SetData(&bitmap, &bitmapMedium, TRUE), S_OK);

    struct Row {
        const char* name;
        FORMATETC asked;
        HRESULT expected;
    };
    // A request matches when its aspect includes DVASPECT_CONTENT, its tymed shares a bit with the
    // stored one, and the format is equal. A thumbnail-only aspect gives DV_E_DVASPECT. For an
    // unknown format, the last stored entry (GDI) decides: an HGLOBAL request gives DV_E_TYMED,
    // and a GDI request gives DV_E_CLIPFORMAT.
    const Row rows[] = {
        {"stored files", Format(CF_HDROP, TYMED_HGLOBAL), S_OK},
        {"stored bitmap", Format(CF_BITMAP, TYMED_GDI), S_OK},
        {"one of several tymeds", Format(CF_HDROP, TYMED_HGLOBAL | TYMED_ISTREAM), S_OK},
        {"thumbnail only", Format(CF_HDROP, TYMED_HGLOBAL, DVASPECT_THUMBNAIL), DV_E_DVASPECT},
        {"content among others", Format(CF_HDROP, TYMED_HGLOBAL, DVASPECT_CONTENT | DVASPECT_ICON), S_OK},
        // No match: the last stored format (a GDI bitmap) decides.
        {"unknown format, last tymed differs", Format(CF_TEXT, TYMED_HGLOBAL), DV_E_TYMED},
        {"unknown format, last tymed shared", Format(CF_TEXT, TYMED_GDI), DV_E_CLIPFORMAT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FORMATETC asked = row.asked;
        EXPECT_EQ(data_->QueryGetData(&asked), row.expected);
    }
    EXPECT_EQ(data_->QueryGetData(nullptr), E_INVALIDARG);
}

// The original is overwritten after SetData to prove the copy was taken at SetData time.
TEST_F(CIDataObjectTest, GetDataHandsOutDuplicates) {
    FORMATETC format = Format(CF_TEXT, TYMED_HGLOBAL);
    HGLOBAL original = GlobalText("first");
    STGMEDIUM source = GlobalMedium(original);
    ASSERT_EQ(data_->SetData(&format, &source, FALSE), S_OK);
    // The caller still owns its medium and may change it.
    std::memcpy(GlobalLock(original), "XXXXX", 5);
    GlobalUnlock(original);

    STGMEDIUM first = {};
    STGMEDIUM second = {};
    ASSERT_EQ(data_->GetData(&format, &first), S_OK);
    ASSERT_EQ(data_->GetData(&format, &second), S_OK);
    EXPECT_EQ(first.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
    // Each GetData returns a separate handle, so each caller frees its own with ReleaseStgMedium
    // without affecting the stored copy or the other caller.
    EXPECT_NE(first.hGlobal, original);
    EXPECT_NE(first.hGlobal, second.hGlobal);
    EXPECT_EQ(ReadGlobal(first.hGlobal), "first");
    EXPECT_EQ(ReadGlobal(second.hGlobal), "first");
    ReleaseStgMedium(&first);
    ReleaseStgMedium(&second);
    // The caller kept ownership of the source because SetData was called with fRelease FALSE, so
    // the test frees it here.
    ReleaseStgMedium(&source);
}

// GetData is stricter than QueryGetData about reporting: any mismatch in aspect, tymed or format
// gives DV_E_FORMATETC. A tymed mask with more than one bit still matches if one of them is
// stored.
TEST_F(CIDataObjectTest, GetDataNeedsAspectTymedAndFormatToMatch) {
    StoreCopy(CF_TEXT, "text");
    struct Row {
        const char* name;
        FORMATETC asked;
        HRESULT expected;
    };
    const Row rows[] = {
        {"match", Format(CF_TEXT, TYMED_HGLOBAL | TYMED_FILE), S_OK},
        {"other aspect", Format(CF_TEXT, TYMED_HGLOBAL, DVASPECT_THUMBNAIL), DV_E_FORMATETC},
        {"other tymed", Format(CF_TEXT, TYMED_ISTREAM), DV_E_FORMATETC},
        {"other format", Format(CF_UNICODETEXT, TYMED_HGLOBAL), DV_E_FORMATETC},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FORMATETC asked = row.asked;
        STGMEDIUM medium = {};
        EXPECT_EQ(data_->GetData(&asked, &medium), row.expected);
        if (row.expected == S_OK) {
            EXPECT_EQ(ReadGlobal(medium.hGlobal), "text");
            ReleaseStgMedium(&medium);
        }
    }
    FORMATETC format = Format(CF_TEXT, TYMED_HGLOBAL);
    // A null format or a null medium is rejected before any lookup.
    EXPECT_EQ(data_->GetData(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(data_->GetData(&format, nullptr), E_INVALIDARG);
}

// Stream media and their pUnkForRelease are passed on by adding references, not by copying. Both
// handed-out pointers equal the originals.
TEST_F(CIDataObjectTest, StreamsAndReleaseObjectsAreSharedNotCopied) {
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    IStream* owner = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &owner), S_OK);
    FORMATETC format = Format(CF_TEXT, TYMED_ISTREAM);
    STGMEDIUM medium = {};
    medium.tymed = TYMED_ISTREAM;
    medium.pstm = stream;
    medium.pUnkForRelease = owner;
    ASSERT_EQ(data_->SetData(&format, &medium, FALSE), S_OK);

    STGMEDIUM out = {};
    ASSERT_EQ(data_->GetData(&format, &out), S_OK);
    EXPECT_EQ(out.pstm, stream);
    EXPECT_EQ(out.pUnkForRelease, owner);
    // Ours, the stored copy's and the handed-out copy's references.
    stream->AddRef();
    // AddRef followed by Release returns the count as it was, so 3 here means the test, the stored
    // entry and the handed-out medium each hold a reference.
    EXPECT_EQ(stream->Release(), 3u);
    owner->AddRef();
    EXPECT_EQ(owner->Release(), 3u);
    ReleaseStgMedium(&out);
    // After these releases, the only references left belong to the stored entry, which the data
    // object holds until TearDown releases it.
    stream->Release();
    owner->Release();
}

// A TYMED_FILE name is copied at SetData: changing the caller's buffer afterwards does not alter
// what GetData returns, and the returned name is freed with CoTaskMemFree.
TEST_F(CIDataObjectTest, FileMediaGetTheirOwnName) {
    wchar_t name[] = L"C:\\dropped\\name.bmp";
    FORMATETC format = Format(CF_TEXT, TYMED_FILE);
    STGMEDIUM medium = {};
    medium.tymed = TYMED_FILE;
    medium.lpszFileName = name;
    medium.pUnkForRelease = nullptr;
    ASSERT_EQ(data_->SetData(&format, &medium, FALSE), S_OK);
    name[0] = L'X';
    STGMEDIUM copy = {};
    ASSERT_EQ(data_->GetData(&format, &copy), S_OK);
    ASSERT_NE(copy.lpszFileName, nullptr);
    EXPECT_STREQ(copy.lpszFileName, L"C:\\dropped\\name.bmp");
    CoTaskMemFree(copy.lpszFileName);
}

// Formats are listed in the order they were stored. Only DATADIR_GET is supported, and a null out
// pointer gives E_POINTER. The returned enumerator carries one reference, so the caller's Release
// returns 0.
TEST_F(CIDataObjectTest, EnumeratesWhatItHoldsForReadingOnly) {
    StoreCopy(CF_HDROP, "a");
    StoreCopy(CF_TEXT, "b");
    IEnumFORMATETC* enumerator = nullptr;
    EXPECT_EQ(data_->EnumFormatEtc(DATADIR_GET, nullptr), E_POINTER);
    EXPECT_EQ(data_->EnumFormatEtc(DATADIR_SET, &enumerator), E_NOTIMPL);
    ASSERT_EQ(data_->EnumFormatEtc(DATADIR_GET, &enumerator), S_OK);
    FORMATETC out[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(enumerator->Next(3, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(out[0].cfFormat, CF_HDROP);
    EXPECT_EQ(out[1].cfFormat, CF_TEXT);
    EXPECT_EQ(enumerator->Release(), 0u);
}

// Each unsupported call answers a fixed code. GetCanonicalFormatEtc still rejects a null output,
// SetData rejects a null format, and a failed QueryInterface nulls the out pointer.
TEST_F(CIDataObjectTest, UnsupportedOperationsAnswerTheirCodes) {
    FORMATETC format = Format(CF_TEXT, TYMED_HGLOBAL);
    FORMATETC out = {};
    STGMEDIUM medium = {};
    DWORD connection = 0;
    IEnumSTATDATA* advises = nullptr;
    EXPECT_EQ(data_->GetDataHere(&format, &medium), E_NOTIMPL);
    EXPECT_EQ(data_->GetCanonicalFormatEtc(&format, &out), DATA_S_SAMEFORMATETC);
    EXPECT_EQ(data_->GetCanonicalFormatEtc(&format, nullptr), E_INVALIDARG);
    EXPECT_EQ(data_->DAdvise(&format, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(data_->DUnadvise(connection), E_NOTIMPL);
    EXPECT_EQ(data_->EnumDAdvise(&advises), OLE_E_ADVISENOTSUPPORTED);
    EXPECT_EQ(data_->SetData(nullptr, &medium, FALSE), E_INVALIDARG);
    void* object = data_;
    EXPECT_EQ(data_->QueryInterface(IID_IDropTarget, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}
