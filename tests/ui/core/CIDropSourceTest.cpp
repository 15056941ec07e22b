/*
 * Checks CIDropSource: escape cancels even while a button is held, a held left or right button
 * keeps the drag going, releasing the mouse buttons drops and sets IsDropped, and in every row
 * GiveFeedback asks for the default cursors.
 */
#include "CIDropSource.h"

#include <gtest/gtest.h>

using SkinUI::CIDropSource;

// Modifier keys alone do not keep a drag alive: the last row holds only MK_CONTROL and is treated
// as released buttons.
TEST(CIDropSource, QueryContinueDragEndsOnEscapeOrReleasedButtons) {
    struct Row {
        const char* name;
        BOOL escape;
        DWORD keys;
        HRESULT expected;
        bool dropped;
    };
    const Row rows[] = {
        {"left button held", FALSE, MK_LBUTTON, S_OK, false},
        {"right button held", FALSE, MK_RBUTTON | MK_SHIFT, S_OK, false},
        {"escape beats held button", TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL, false},
        {"escape after release", TRUE, 0, DRAGDROP_S_CANCEL, false},
        {"buttons released", FALSE, MK_CONTROL, DRAGDROP_S_DROP, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* source = new CIDropSource();
        source->AddRef();
        EXPECT_EQ(source->QueryContinueDrag(row.escape, row.keys), row.expected);
        EXPECT_EQ(source->IsDropped(), row.dropped);
        EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
        // Each source starts with only the test's AddRef, so this Release returns 0 and destroys
        // it.
        EXPECT_EQ(source->Release(), 0u);
    }
}
