/*
 * Checks that the paint manager drops its focus when the focused control is hidden, either
 * directly or through its parent panel.
 */
#include "CControlUI.h"

#include "CContainerUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

using control_test::TestWindow;
using SkinUI::CContainerUI;
using SkinUI::CControlUI;

// Focus goes through the window, so these run with the display to themselves.
TEST(CControlUITest, HidingAFocusedControlClearsTheFocus) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CContainerUI* root = new CContainerUI;
    window.Manager().AttachRoot(root);
    CContainerUI* panel = new CContainerUI;
    root->Add(panel);
    CControlUI* field = new CControlUI;
    panel->Add(field);

    field->SetFocus();
    ASSERT_EQ(field, window.Manager().GetFocus());
    field->SetVisible(false);
    EXPECT_EQ(nullptr, window.Manager().GetFocus());
    EXPECT_FALSE(field->IsFocused());

    // Shown and focused again so that the second half starts from the same state, this time hiding
    // the panel instead.
    field->SetVisible(true);
    field->SetFocus();
    ASSERT_EQ(field, window.Manager().GetFocus());
    panel->SetVisible(false);
    EXPECT_EQ(nullptr, window.Manager().GetFocus()) << "hiding the parent hides the field through inheritance";
    EXPECT_FALSE(field->IsVisible());
}

