// A progress tick, a button's hover and a text change repaint only the
// control's rectangle, in plain and layered windows: a full-window repaint
// for any of them costs a whole frame on every download tick.
#include "CButtonUI.h"
#include "CLabelUI.h"
#include "CProgressUI.h"
#include "CVerticalLayoutUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using control_test::TestWindow;
using SkinUI::CButtonUI;
using SkinUI::CControlUI;
using SkinUI::CLabelUI;
using SkinUI::CProgressUI;
using SkinUI::CVerticalLayoutUI;

namespace {

// The root records each area the paint manager paints.
class RecordingRoot : public CVerticalLayoutUI {
public:
    // Logs each rectangle the paint manager asks the root to paint, in call order, then paints as
    // the base layout does. One entry equal to a control's rectangle shows that only that control
    // was repainted.
    bool Paint(HDC dc, const RECT& paint, CControlUI* stop) override {
        painted.push_back(paint);
        return CVerticalLayoutUI::Paint(dc, paint, stop);
    }
    // Cleared by the test before each action, so it holds only the paints that action caused.
    std::vector<RECT> painted;
};

// Formats a rectangle for failure messages; for example {0,20,400,60} becomes "(0,20)-(400,60)".
std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
           "," + std::to_string(r.bottom) + ")";
}

} // namespace

TEST(PartialRepaintTest, ATickAHoverAndATextChangePaintOnlyTheirControl) {
    // The same checks run for a plain window and then a layered one.
    for (bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "layered" : "plain");
        TestWindow window(400, 300);
        ASSERT_NE(nullptr, window.Handle());
        // Set before the root is attached and the window shown, so every paint in this pass runs
        // in the chosen mode.
        window.Manager().SetLayered(layered);
        // These controls are handed to the root and the manager; the test never deletes them.
        RecordingRoot* root = new RecordingRoot;
        root->SetBkColor(0xFF203040);
        CProgressUI* progress = new CProgressUI;
        progress->SetFixedHeight(20);
        progress->SetBkColor(0xFF101010);
        CButtonUI* button = new CButtonUI;
        button->SetFixedHeight(40);
        button->SetBkColor(0xFF808080);
        CLabelUI* label = new CLabelUI;
        label->SetFixedHeight(24);
        label->SetText(L"12.5 MB/s");
        root->Add(progress);
        root->Add(button);
        root->Add(label);
        window.Manager().AttachRoot(root);
        ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
        // UpdateWindow inside the predicate paints any pending area at once. The wait ends once
        // the root has painted and the label, added last, has a laid-out position, so GetPos below
        // returns real rectangles.
        ASSERT_TRUE(window.PumpUntil([&] {
            UpdateWindow(window.Handle());
            return !root->painted.empty() && label->GetPos().bottom > 0;
        }));

        const struct {
            const char* what;
            CControlUI* control;
            std::function<void()> act;
        } cases[] = {
            {"progress tick", progress, [&] { progress->SetValue(37); }},
            {"hover", button,
             [&] {
                 // The mouse moves to the button's centre in client coordinates, as WM_MOUSEMOVE
                 // carries them, and SendMessageW handles the move before it returns.
                 const RECT pos = button->GetPos();
                 SendMessageW(window.Handle(), WM_MOUSEMOVE, 0,
                              MAKELPARAM((pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2));
             }},
            {"text change", label, [&] { label->SetText(L"13.0 MB/s"); }},
        };
        for (const auto& row : cases) {
            SCOPED_TRACE(row.what);
            // Flushes paints left over from setup or from the previous case, so the cleared log
            // holds only this action's paints.
            UpdateWindow(window.Handle());
            root->painted.clear();
            row.act();
            // Paints the area the action invalidated before the log is read.
            UpdateWindow(window.Handle());
            const RECT expected = row.control->GetPos();
            // An empty control rectangle would make the comparison below prove nothing.
            ASSERT_FALSE(IsRectEmpty(&expected));
            // No paint at all, or two paints, fails here before the rectangle is compared.
            ASSERT_EQ(1u, root->painted.size()) << "painted " << root->painted.size() << " times";
            EXPECT_TRUE(EqualRect(&root->painted[0], &expected))
                << "painted " << Describe(root->painted[0]) << ", the control is " << Describe(expected);
        }
    }
}
