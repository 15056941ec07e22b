/*
 * Tests CIDropTarget through RecordingTarget, which accepts four formats in a fixed order and
 * records each OnDrop call. DragEnter rejects null data and picks the first of the target's
 * formats that the data offers. DragOver and Drop work out the effect from the modifier keys and
 * the effects the source allows. OnDrop runs only after a DragEnter with no DragLeave since, only
 * for the first Drop after it, and only when the effect is allowed; the Drop call itself always
 * reports DROPEFFECT_NONE back to the source. The fixture holds the target and every data object
 * it builds, and releases them in TearDown.
 */
#include "CIDataObject.h"
#include "CIDropTarget.h"

#include "DropTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using drop_test::Format;
using SkinUI::CIDataObject;
using SkinUI::CIDropTarget;

namespace {

// Records what reaches OnDrop; keeps the medium when told to.
class RecordingTarget : public CIDropTarget {
public:
    // destroyed is optional; when given, the destructor sets it so a test can see the moment the
    // last reference goes.
    explicit RecordingTarget(bool* destroyed = nullptr) : destroyed_(destroyed) {
        // The paint manager's four formats, in its order.
        AddSupportedFormat(Format(CF_BITMAP, TYMED_GDI));
        AddSupportedFormat(Format(CF_DIB, TYMED_HGLOBAL));
        AddSupportedFormat(Format(CF_HDROP, TYMED_HGLOBAL));
        AddSupportedFormat(Format(CF_ENHMETAFILE, TYMED_ENHMF));
    }
    // Media that OnDrop chose to keep are owned here and freed on destruction.
    ~RecordingTarget() override {
        if (destroyed_ != nullptr)
            *destroyed_ = true;
        for (STGMEDIUM& medium : kept)
            ReleaseStgMedium(&medium);
    }

    // The return value tells CIDropTarget whether to release the medium: true lets it release, and
    // false keeps the medium, which stays valid as AKeptMediumStaysValid checks.
    bool OnDrop(FORMATETC* format, STGMEDIUM* medium, DWORD* effect) override {
        drops.push_back(format->cfFormat);
        effectsSeen.push_back(*effect);
        if (!releaseMedium)
            kept.push_back(*medium);
        return releaseMedium;
    }

    bool releaseMedium = true;
    std::vector<CLIPFORMAT> drops;
    std::vector<DWORD> effectsSeen;
    std::vector<STGMEDIUM> kept;

private:
    bool* destroyed_;
};

class CIDropTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        // The fixture holds one reference, and TearDown releases it before the data objects.
        target_ = new RecordingTarget();
        target_->AddRef();
    }
    void TearDown() override {
        target_->Release();
        for (CIDataObject* data : data_)
            data->Release();
        OleUninitialize();
    }

    // A data object offering the given formats, each through global memory.
    CIDataObject* Offering(std::initializer_list<CLIPFORMAT> formats) {
        // Every data object is tracked in data_ so TearDown releases it even when an assertion
        // ends the test early.
        auto* data = new CIDataObject(nullptr);
        data->AddRef();
        data_.push_back(data);
        for (CLIPFORMAT cf : formats) {
            FORMATETC format = Format(cf, TYMED_HGLOBAL);
            STGMEDIUM medium = {};
            medium.tymed = TYMED_HGLOBAL;
            // fRelease TRUE gives the 64-byte block to the data object. The later size check in
            // AKeptMediumStaysValid relies on that size.
            medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 64);
            EXPECT_EQ(data->SetData(&format, &medium, TRUE), S_OK);
        }
        return data;
    }

    RecordingTarget* target_ = nullptr;
    std::vector<CIDataObject*> data_;
};

// The same point is used for every call, and no test depends on its value.
const POINTL kPoint = {10, 20};

} // namespace

TEST_F(CIDropTargetTest, EffectFollowsModifierKeysAndWhatTheSourceAllows) {
    struct Row {
        const char* name;
        DWORD keys;
        DWORD allowed;
        DWORD expected;
    };
    // Ctrl asks for copy, Shift for move, and both together for link; the request gives NONE if
    // the source does not allow it. With no modifier, the first allowed of copy, move and link
    // wins. Mouse-button flags such as MK_LBUTTON do not count as modifiers.
    const Row rows[] = {
        {"ctrl copies", MK_CONTROL, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY},
        {"no modifier takes the only allowed move", 0, DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {"shift asks a move the source refuses", MK_SHIFT, DROPEFFECT_COPY, DROPEFFECT_NONE},
        {"ctrl and shift link", MK_CONTROL | MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_LINK, DROPEFFECT_LINK},
        {"no modifier prefers copy", 0, DROPEFFECT_LINK | DROPEFFECT_MOVE | DROPEFFECT_COPY, DROPEFFECT_COPY},
        {"no modifier, move before link", 0, DROPEFFECT_LINK | DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {"no modifier, link alone", MK_LBUTTON, DROPEFFECT_LINK, DROPEFFECT_LINK},
        {"nothing allowed", 0, DROPEFFECT_NONE, DROPEFFECT_NONE},
    };
    CIDataObject* files = Offering({CF_HDROP});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DWORD effect = row.allowed;
        // effect goes in as the source's allowed set and comes back as the chosen effect, which is
        // why it is reset before each call.
        ASSERT_EQ(target_->DragEnter(files, row.keys, kPoint, &effect), S_OK);
        EXPECT_EQ(effect, row.expected);
        effect = row.allowed;
        ASSERT_EQ(target_->DragOver(row.keys, kPoint, &effect), S_OK);
        EXPECT_EQ(effect, row.expected);
        // Leaving after each row ensures the next row starts from a fresh DragEnter.
        ASSERT_EQ(target_->DragLeave(), S_OK);
    }
}

// None of the offered text formats is in the target's list, so every effect is NONE and OnDrop is
// never called.
TEST_F(CIDropTargetTest, DataWithoutAnAcceptedFormatIsNeverDropped) {
    CIDataObject* text = Offering({CF_TEXT, CF_UNICODETEXT});
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->DragEnter(text, MK_CONTROL, kPoint, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->DragOver(0, kPoint, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->Drop(text, 0, kPoint, &effect), S_OK);
    EXPECT_TRUE(target_->drops.empty());
}

// Format choice follows the target's order (bitmap, DIB, files, metafile), not the order in which
// the data lists them.
TEST_F(CIDropTargetTest, TheTargetsOrderPicksAmongOfferedFormats) {
    // The data lists files before the DIB; the target accepts DIBs first.
    CIDataObject* both = Offering({CF_HDROP, CF_DIB});
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->DragEnter(both, 0, kPoint, &effect), S_OK);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // Ctrl with copy and move allowed gives OnDrop DROPEFFECT_COPY, while the effect passed back
    // to the caller is still set to NONE.
    ASSERT_EQ(target_->Drop(both, MK_CONTROL, kPoint, &effect), S_OK);
    ASSERT_EQ(target_->drops.size(), 1u);
    EXPECT_EQ(target_->drops[0], CF_DIB);
    EXPECT_EQ(target_->effectsSeen[0], static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "the source never sees an effect";
}

// Four phases follow: a drop with no enter, a drop after leave, a drop whose requested effect is
// not allowed, and a second drop after one that succeeded. Only the first drop after a proper
// enter reaches OnDrop.
TEST_F(CIDropTargetTest, DropNeedsAnEnterAndAnAllowedEffect) {
    CIDataObject* files = Offering({CF_HDROP});
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->Drop(files, 0, kPoint, &effect), S_OK);
    EXPECT_TRUE(target_->drops.empty()) << "no DragEnter";

    ASSERT_EQ(target_->DragEnter(files, 0, kPoint, &effect), S_OK);
    ASSERT_EQ(target_->DragLeave(), S_OK);
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->Drop(files, 0, kPoint, &effect), S_OK);
    EXPECT_TRUE(target_->drops.empty()) << "after DragLeave";

    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->DragEnter(files, 0, kPoint, &effect), S_OK);
    effect = DROPEFFECT_COPY;
    // Shift asks for a move, but only copy is allowed, so the drop is refused and the effect comes
    // back NONE.
    ASSERT_EQ(target_->Drop(files, MK_SHIFT, kPoint, &effect), S_OK);
    EXPECT_TRUE(target_->drops.empty()) << "shift asks a move the source does not allow";
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));

    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->DragEnter(files, 0, kPoint, &effect), S_OK);
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->Drop(files, 0, kPoint, &effect), S_OK);
    EXPECT_EQ(target_->drops.size(), 1u);
    // A second drop without a new enter finds no matched format.
    effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->Drop(files, 0, kPoint, &effect), S_OK);
    EXPECT_EQ(target_->drops.size(), 1u);
}

// OnDrop returns false, so the target keeps the duplicated 64-byte medium, which RecordingTarget's
// destructor frees later.
TEST_F(CIDropTargetTest, AKeptMediumStaysValid) {
    target_->releaseMedium = false;
    CIDataObject* files = Offering({CF_HDROP});
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(target_->DragEnter(files, 0, kPoint, &effect), S_OK);
    ASSERT_EQ(target_->Drop(files, 0, kPoint, &effect), S_OK);
    ASSERT_EQ(target_->kept.size(), 1u);
    EXPECT_EQ(GlobalSize(target_->kept[0].hGlobal), 64u);
}

// Null data is refused with E_INVALIDARG by both DragEnter and Drop.
TEST_F(CIDropTargetTest, RefusesMissingDataAndCountsReferences) {
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target_->DragEnter(nullptr, 0, kPoint, &effect), E_INVALIDARG);
    EXPECT_EQ(target_->Drop(nullptr, 0, kPoint, &effect), E_INVALIDARG);

    bool destroyed = false;
    auto* target = new RecordingTarget(&destroyed);
    // A new target starts at zero references, so the first AddRef returns 1. The two successful
    // queries raise the count to 3, and the object is destroyed only on the third Release.
    EXPECT_EQ(target->AddRef(), 1u);
    void* object = nullptr;
    ASSERT_EQ(target->QueryInterface(IID_IDropTarget, &object), S_OK);
    EXPECT_EQ(object, static_cast<IDropTarget*>(target));
    ASSERT_EQ(target->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(target->QueryInterface(IID_IDataObject, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(target->Release(), 2u);
    EXPECT_EQ(target->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(target->Release(), 0u);
    EXPECT_TRUE(destroyed);
}
