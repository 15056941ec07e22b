/*
 * Exercises CControlUI through gtest cases: defaults, text and tooltip rules, language-id lookup,
 * DPI scaling of sizes, attribute parsing, event routing, hit testing and painting. Controls that
 * need a manager are made root of a TestWindow, which supplies styles, attribute lists, default
 * lists, the DPI scaler and a notification log; the other cases use bare controls. Render cases
 * paint into a Dib and read single pixels with the alpha byte masked off. Most cases loop over
 * tables of rows under SCOPED_TRACE, so a failure names its row.
 */
#include "CControlUI.h"

#include "CContainerUI.h"
#include "CDpiScaler.h"
#include "CResourceRegistry.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CContainerUI;
using SkinUI::CControlUI;

namespace {

// Copies the control's wide string into std::wstring so EXPECT_EQ can compare and print it.
std::wstring WideText(const SkinUI::CWideString& text) {
    return text.GetData();
}

// Counts the invalidations a control asks for.
class CountingControl : public CControlUI {
public:
    // Counts each call, then still runs the base Invalidate so the control behaves as usual.
    void Invalidate() override {
        ++invalidations;
        CControlUI::Invalidate();
    }
    int invalidations = 0;
};

} // namespace

TEST(CControlUITest, FreshControlDefaults) {
    CControlUI control;
    EXPECT_TRUE(control.IsVisible());
    EXPECT_TRUE(control.IsEnabled());
    EXPECT_TRUE(control.IsMouseEnabled());
    EXPECT_TRUE(control.IsKeyboardEnabled());
    EXPECT_FALSE(control.IsFocused());
    EXPECT_FALSE(control.IsFloat());
    EXPECT_TRUE(control.IsResourceText());
    EXPECT_TRUE(control.IsLayoutDirty());
    EXPECT_EQ(9999, control.GetMaxWidth());
    EXPECT_EQ(9999, control.GetMaxHeight());
    EXPECT_EQ(0, control.GetMinWidth());
    EXPECT_EQ(300, control.GetToolTipWidth());
    EXPECT_EQ(std::wstring(L"ControlUI"), control.GetClass());
    EXPECT_EQ(&control, control.GetInterface(L"CONTROL"));
    EXPECT_EQ(nullptr, control.GetInterface(L"Container"));
    EXPECT_EQ(nullptr, control.GetManager());
    EXPECT_EQ(nullptr, control.GetParent());
    EXPECT_EQ(0u, control.GetControlFlags());
}

TEST(CControlUITest, SetPosNormalisesAnInvertedRectangle) {
    CControlUI control;
    // Right and bottom come back as 50 and 40, the larger value of each pair, so SetPos swaps
    // reversed edges.
    control.SetPos(RECT{50, 40, 10, 5});
    EXPECT_EQ(50, control.GetPos().right);
    EXPECT_EQ(40, control.GetPos().bottom);
}

TEST(CControlUITest, TextAndToolTipRules) {
    CountingControl control;
    // Resource text is switched off first so these strings are stored as given and not looked up
    // as language ids.
    control.SetResourceText(false);
    // The literal holds brace, backslash, n, brace; SetText turns that escape into a real newline.
    control.SetText(L"one{\\n}two");
    EXPECT_EQ(L"one\ntwo", WideText(control.GetText()));
    int before = control.invalidations;
    control.SetText(L"one\ntwo");
    EXPECT_EQ(before, control.invalidations) << "the same text again must not invalidate";
    // The "<n>" marker in a tooltip becomes a CR LF pair, unlike the single newline produced in
    // the text.
    control.SetToolTip(L"first<n>second");
    EXPECT_EQ(L"first\r\nsecond", WideText(control.GetToolTip()));
}

TEST(CControlUITest, ResourceTextResolvesLanguageIds) {
    // The registry is a single shared instance, so these ids stay loaded for any later case in the
    // same run.
    SkinUI::CResourceRegistry::GetInstance().LoadLanguage(
        "{\"BTN_PLAY\":\"play now\",\"TIP_PLAY\":\"starts\"}");
    CControlUI control;
    control.SetText(L"BTN_PLAY");
    control.SetToolTip(L"TIP_PLAY");
    EXPECT_EQ(L"play now", WideText(control.GetText()));
    EXPECT_EQ(L"starts", WideText(control.GetToolTip()));
    // Text that is no known id is kept as written even while resource text is on.
    control.SetText(L"not an id");
    EXPECT_EQ(L"not an id", WideText(control.GetText()));
    // With resource text off, even a known id stays literal.
    control.SetResourceText(false);
    control.SetText(L"BTN_PLAY");
    EXPECT_EQ(L"BTN_PLAY", WideText(control.GetText()));
}

TEST(CControlUITest, SizeRulesScaleWithTheWindow) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    // Scale 144 makes sizes grow by half here: width 100 becomes 150, padding left 10 becomes 15,
    // and the default tooltip width 300 becomes 450.
    window.Manager().GetDpiScaler()->SetScale(144);
    CControlUI* control = new CControlUI;
    window.Manager().AttachRoot(control);
    control->SetAttribute(L"width", L"100");
    control->SetAttribute(L"padding", L"10,20,30,40");
    // A negative fixed width is dropped, so the scaled 150 from the width attribute remains.
    control->SetFixedWidth(-5);
    EXPECT_EQ(150, control->GetFixedWidth()) << "a negative width is ignored";
    EXPECT_EQ(15, control->GetPadding().left);
    EXPECT_EQ(450, control->GetToolTipWidth());
}

// Every value form of the base attribute table, on a control in a window
// with one Style and one AttributeList.
TEST(CControlUITest, AttributeValueForms) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    // Red_Style sets both a colour and a name so a row can see that naming the Style in an
    // attribute value applies it; Big is reached only through the attributelist attribute.
    window.Manager().AddStyle(L"Red_Style", L"bkcolor=\"#FFFF0000\" name=\"styled\"");
    window.Manager().AddAttributeList(L"Big", L"width=\"77\" height=\"66\"");

    struct Row {
        const char* label;
        const wchar_t* before; // attribute list applied first, or null
        const wchar_t* name;
        const wchar_t* value;
        bool (*check)(CControlUI& control);
    };
    // Rows with a before list check what a new value does to an earlier one: a single bordersize
    // zeroes the sides, a side list keeps the size, floatalign words replace the old ones and null
    // or unknown words give 0, an unknown cursor keyword keeps the earlier cursor, and a custom
    // attribute keeps its first value.
    const Row rows[] = {
        {"pos with a negative left", nullptr, L"pos", L"-1,5,20,30",
         [](CControlUI& c) {
             // For "-1,5,20,30": width is 20-(-1)=21, height 30-5=25, GetPos keeps the raw left
             // -1, and with the negative left the fixed x is read as 20.
             return c.GetFixedXY().cx == 20 && c.GetFixedXY().cy == 5 && c.GetFixedWidth() == 21 &&
                    c.GetFixedHeight() == 25 && c.GetPos().left == -1 && c.GetPos().bottom == 30;
         }},
        {"floatalign left,bottom", nullptr, L"floatalign", L"left,bottom",
         [](CControlUI& c) { return c.GetFloatAlign() == 8u; }},
        {"floatalign center over right", L"floatalign=\"right\"", L"floatalign", L"center",
         [](CControlUI& c) { return c.GetFloatAlign() == 1u; }},
        {"floatalign null and unknown words", L"floatalign=\"right vcenter\"", L"floatalign", L"null middle",
         [](CControlUI& c) { return c.GetFloatAlign() == 0u; }},
        {"float boolean", nullptr, L"float", L"TRUE", [](CControlUI& c) { return c.IsFloat(); }},
        {"float percentages", nullptr, L"float", L"0.5,0.25,1,1",
         [](CControlUI& c) {
             // A four-number float value both turns floating on and fills the percentages,
             // compared here as exact doubles.
             return c.IsFloat() && c.GetFloatPercent().left == 0.5 && c.GetFloatPercent().top == 0.25;
         }},
        {"bkcolor with blanks", nullptr, L"bkcolor", L"  #FF112233",
         [](CControlUI& c) { return c.GetBkColor() == 0xFF112233; }},
        {"bordercolor with blanks is no colour", nullptr, L"bordercolor", L" #FF112233",
         [](CControlUI& c) { return c.GetBorderColor() == 0u; }},
        {"bordercolor", nullptr, L"bordercolor", L"#FF445566",
         [](CControlUI& c) { return c.GetBorderColor() == 0xFF445566; }},
        {"bordersize single clears sides", L"bordersize=\"0,2,0,3\"", L"bordersize", L"1",
         [](CControlUI& c) {
             RECT s = c.GetBorderSides();
             return c.GetBorderSize() == 1 && s.top == 0 && s.bottom == 0;
         }},
        {"bordersize list keeps the size", L"bordersize=\"4\"", L"bordersize", L"0,0,0,1",
         [](CControlUI& c) { return c.GetBorderSize() == 4 && c.GetBorderSides().bottom == 1; }},
        {"borderround", nullptr, L"borderround", L"4,6",
         [](CControlUI& c) { return c.GetBorderRound().cx == 4 && c.GetBorderRound().cy == 6; }},
        {"cursor keyword ignoring case", nullptr, L"cursor", L"HAND",
         [](CControlUI& c) { return c.GetCursor() == 32649; }},
        {"cursor unknown keyword", L"cursor=\"ibeam\"", L"cursor", L"pointer",
         [](CControlUI& c) { return c.GetCursor() == 32513; }},
        {"usertooltip exact name", nullptr, L"usertooltip", L"<Window/>",
         [](CControlUI& c) { return c.GetUserToolTip() == L"<Window/>"; }},
        {"UserToolTip is a custom attribute", nullptr, L"UserToolTip", L"<Window/>",
         [](CControlUI& c) {
             // Attribute names match exactly: the mixed-case "UserToolTip" is not the usertooltip
             // attribute and is stored as a custom attribute instead.
             return c.GetUserToolTip().IsEmpty() && c.GetCustomAttribute(L"UserToolTip") != nullptr;
         }},
        {"custom attribute keeps its first value", L"extra=\"first\"", L"extra", L"second",
         [](CControlUI& c) { return *c.GetCustomAttribute(L"extra") == L"first"; }},
        {"a value naming a Style applies the Style", nullptr, L"text", L"Red_Style",
         [](CControlUI& c) { return c.GetBkColor() == 0xFFFF0000 && c.GetName() == L"styled"; }},
        {"attributelist", nullptr, L"attributelist", L"Big",
         [](CControlUI& c) { return c.GetFixedWidth() == 77 && c.GetFixedHeight() == 66; }},
        {"attributelist unknown", nullptr, L"attributelist", L"Nothing",
         [](CControlUI& c) { return c.GetFixedWidth() == 0; }},
        {"innerstyle", nullptr, L"innerstyle", L"name=&quot;inner&quot; visible=&quot;false&quot;",
         [](CControlUI& c) { return c.GetName() == L"inner" && !c.IsVisible(); }},
        {"shortcut", nullptr, L"shortcut", L"P", [](CControlUI& c) { return c.GetShortcut() == L'P'; }},
        {"boolean other than true", L"enabled=\"false\"", L"mouse", L"yes",
         [](CControlUI& c) { return !c.IsMouseEnabled() && !c.IsEnabled(); }},
        // Malformed values: nothing read past the text, nothing overflows.
        {"short pos list", nullptr, L"pos", L"3,4",
         [](CControlUI& c) {
             // Malformed values: a short pos list sets only the numbers given (x 3, width and
             // right stay 0), a trailing separator leaves later fields 0, a lone "#" keeps the old
             // colour, a huge width clamps to 1000000, and pos ends clamp to ±1000000 so the width
             // is 2000000.
             return c.GetFixedXY().cx == 3 && c.GetFixedWidth() == 0 && c.GetPos().right == 0;
         }},
        {"padding ending in a separator", nullptr, L"padding", L"5,",
         [](CControlUI& c) { return c.GetPadding().left == 5 && c.GetPadding().top == 0; }},
        {"colour without digits keeps the colour", L"bkcolor=\"#FF00FF00\"", L"bkcolor", L"#",
         [](CControlUI& c) { return c.GetBkColor() == 0xFF00FF00; }},
        {"huge width is clamped", nullptr, L"width", L"99999999999999999999",
         [](CControlUI& c) { return c.GetFixedWidth() == 1000000; }},
        {"huge pos does not overflow", nullptr, L"pos", L"-99999999999,0,99999999999,10",
         [](CControlUI& c) { return c.GetFixedWidth() == 2000000 && c.GetFixedXY().cx == 1000000; }},
        {"empty float list", nullptr, L"float", L",",
         [](CControlUI& c) { return c.IsFloat() && c.GetFloatPercent().right == 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row gets a fresh control made root of the same window, so it starts from defaults
        // yet still finds the window's Style and list.
        CControlUI* control = new CControlUI;
        window.Manager().AttachRoot(control);
        if (row.before != nullptr)
            control->ApplyAttributeList(row.before);
        control->SetAttribute(row.name, row.value);
        EXPECT_TRUE(row.check(*control));
    }
}

TEST(CControlUITest, AttributeListSeparatorsAndMalformedEnds) {
    struct Row {
        const wchar_t* list;
        const wchar_t* name;
        bool visible;
        const wchar_t* custom; // custom attribute expected, or null
    };
    // Rows vary only what follows name="a": one space or a comma go on, two spaces make " visible"
    // with its leading blank a custom attribute, a semicolon or an unquoted value stop the rest,
    // and an unterminated quote or a bare name set nothing.
    const Row rows[] = {
        {L"name=\"a\" visible=\"false\"", L"a", false, nullptr},
        {L"name=\"a\",visible=\"false\"", L"a", false, nullptr},
        {L"name=\"a\"  visible=\"false\"", L"a", true, L" visible"},
        {L"name=\"a\";visible=\"false\"", L"a", true, nullptr},
        {L"name=\"a\" visible=false", L"a", true, nullptr},
        {L"name=\"a", L"", true, nullptr},
        {L"name", L"", true, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.list);
        // A bare control is enough here, as no Style or list name is involved.
        CControlUI control;
        control.ApplyAttributeList(row.list);
        EXPECT_EQ(std::wstring(row.name), WideText(control.GetName()));
        EXPECT_EQ(row.visible, control.IsVisible());
        if (row.custom != nullptr) {
            EXPECT_NE(nullptr, control.GetCustomAttribute(row.custom));
        }
    }
}

TEST(CControlUITest, DefaultListOfTheClassAppliesOnSetManager) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    // The list is keyed by the class name ControlUI; AttachRoot gives the control its manager, and
    // the colour appears with no attribute set by hand.
    window.Manager().AddDefaultAttributeList(L"ControlUI", L"bkcolor=\"#FF010203\"");
    CControlUI* control = new CControlUI;
    window.Manager().AttachRoot(control);
    EXPECT_EQ(0xFF010203u, control->GetBkColor());
}

TEST(CControlUITest, EventsTravelAndNotify) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CContainerUI* parent = new CContainerUI;
    parent->SetName(L"parent");
    window.Manager().AttachRoot(parent);
    CControlUI* child = new CControlUI;
    child->SetName(L"child");
    // The child is added after the parent is root, so both share the window's manager and
    // notification log.
    parent->Add(child);

    auto& received = window.Notifications().received;
    SkinUI::TUIEvent menu = MakeEvent(SkinUI::kEventContextMenu, {1, 1}, 7);
    // Without the context-menu flag the event goes up to the container, which raises no
    // notification, so the log stays empty.
    child->DispatchEvent(menu);
    EXPECT_TRUE(received.empty()) << "without the flag the event goes up, and the parent sends nothing";

    child->SetContextMenuEnabled(true);
    // lParam becomes 9 so the logged entry shows that both the 7 given to MakeEvent and this value
    // reach the notification.
    menu.lParam = 9;
    child->DispatchEvent(menu);
    SkinUI::TUIEvent timer = MakeEvent(SkinUI::kEventTimer, {0, 0}, 42);
    // A timer notifies without any flag; its 42 reaches the entry and the second value is 0.
    child->DispatchEvent(timer);
    std::vector<Notification> expected = {{L"menu", L"child", 7, 9}, {L"timer", L"child", 42, 0}};
    EXPECT_EQ(expected, received) << control_test::Describe(received);

    SkinUI::TUIEvent focus = MakeEvent(SkinUI::kEventSetFocus);
    // A set-focus event dispatched to the child leaves it focused.
    child->DispatchEvent(focus);
    EXPECT_TRUE(child->IsFocused());
}

TEST(CControlUITest, HitTestSkipsControlsWithoutTheMouse) {
    CControlUI control;
    control.SetPos(RECT{0, 0, 50, 50});
    POINT inside = {10, 10};
    // The callback returns the control it is given, so FindControl yields the control only when
    // its own filters let it through.
    auto self = [](CControlUI* c, void*) { return c; };
    EXPECT_EQ(&control, control.FindControl(self, &inside, CControlUI::kFindHitTest));
    control.SetMouseEnabled(false);
    // kFindHitTest skips a control with the mouse off even though the point lies inside it.
    EXPECT_EQ(nullptr, control.FindControl(self, &inside, CControlUI::kFindHitTest));
    control.SetMouseEnabled(true);
    control.SetVisible(false);
    // kFindVisible skips a hidden control.
    EXPECT_EQ(nullptr, control.FindControl(self, &inside, CControlUI::kFindVisible));
}

// Render tests: the control paints into a DIB and chosen pixels are read.
TEST(CControlUITest, OpaqueBackgroundFillsOnlyThePaintRectangle) {
    Dib dib(60, 60, 0xFF000000);
    CControlUI control;
    control.SetPos(RECT{10, 10, 50, 50});
    control.SetBkColor(0xFF00FF00);
    // The paint rectangle, 0..30 wide, cuts the control at 10..50, so only x 10..30 gets the
    // opaque fill.
    control.Paint(dib.Dc(), RECT{0, 0, 30, 60}, nullptr);
    EXPECT_EQ(0x00FF00u, dib.Pixel(20, 20) & 0xFFFFFF);
    EXPECT_EQ(0x000000u, dib.Pixel(40, 20) & 0xFFFFFF) << "outside the paint rectangle";
    EXPECT_EQ(0x000000u, dib.Pixel(5, 5) & 0xFFFFFF) << "outside the control";
}

TEST(CControlUITest, TranslucentBackgroundCoversThePosition) {
    Dib dib(60, 60, 0xFF000000);
    CControlUI control;
    control.SetPos(RECT{10, 10, 50, 50});
    control.SetBkColor(0x80FF0000);
    control.Paint(dib.Dc(), RECT{0, 0, 30, 60}, nullptr);
    // Blended half way over black, across the whole position.
    DWORD left = dib.Pixel(20, 20);
    DWORD right = dib.Pixel(40, 20);
    // Alpha 0x80 red over black gives a red channel near 0xFF*0x80/0xFF = 0x80, allowed 2 either
    // way for rounding.
    EXPECT_NEAR(0x80, (left >> 16) & 0xFF, 2);
    // The pixel at x 40 lies outside the paint rectangle yet matches x 20, so the translucent fill
    // covers the whole position, not the clipped area.
    EXPECT_EQ(left & 0xFFFFFF, right & 0xFFFFFF);
}

TEST(CControlUITest, GradientsRunInTheirDirection) {
    struct Row {
        const char* label;
        const wchar_t* attributes;
        POINT first;
        POINT last;
        DWORD firstColor;
        DWORD lastColor;
    };
    // Each row paints a 40x40 control and probes a pixel near each end of the run; without
    // gradient="HOR" the run goes top to bottom.
    const Row rows[] = {
        {"vertical two colours",
         L"bkcolor=\"#FFFF0000\" bkcolor2=\"#FF0000FF\"",
         {20, 1},
         {20, 38},
         0xFF0000,
         0x0000FF},
        {"horizontal",
         L"gradient=\"HOR\" bkcolor=\"#FFFF0000\" bkcolor2=\"#FF0000FF\"",
         {1, 20},
         {38, 20},
         0xFF0000,
         0x0000FF},
        {"three colours meet in the middle",
         L"bkcolor=\"#FFFF0000\" bkcolor2=\"#FF00FF00\" bkcolor3=\"#FF0000FF\"",
         {20, 1},
         {20, 38},
         0xFF0000,
         0x0000FF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Dib dib(40, 40, 0xFF000000);
        CControlUI control;
        control.SetPos(RECT{0, 0, 40, 40});
        control.ApplyAttributeList(row.attributes);
        control.Paint(dib.Dc(), RECT{0, 0, 40, 40}, nullptr);
        DWORD first = dib.Pixel(row.first.x, row.first.y) & 0xFFFFFF;
        DWORD last = dib.Pixel(row.last.x, row.last.y) & 0xFFFFFF;
        // The end bands are within a step of the end colours.
        EXPECT_GT(first & row.firstColor, (row.firstColor / 0xFF) * 0xC0) << std::hex << first;
        EXPECT_GT(last & row.lastColor, (row.lastColor / 0xFF) * 0xC0) << std::hex << last;
    }
    Dib dib(40, 40, 0xFF000000);
    CControlUI middle;
    middle.SetPos(RECT{0, 0, 40, 40});
    middle.ApplyAttributeList(L"bkcolor=\"#FFFF0000\" bkcolor2=\"#FF00FF00\" bkcolor3=\"#FF0000FF\"");
    middle.Paint(dib.Dc(), RECT{0, 0, 40, 40}, nullptr);
    // With three colours the second sits at the centre, so green at (20,20) must exceed 0xC0.
    EXPECT_GT((dib.Pixel(20, 20) >> 8) & 0xFF, 0xC0u) << "the second colour at the middle";
}

TEST(CControlUITest, BordersFramesAndSides) {
    struct Row {
        const char* label;
        const wchar_t* attributes;
        bool focused;
        POINT probe;
        DWORD expected; // RGB at the probe
    };
    // The DIB starts white; a bordersize without colours paints nothing, a 2-pixel frame covers x
    // 0 but not x 5, focus switches to focusbordercolor, and the side list 0,0,0,1 paints only row
    // 39.
    const Row rows[] = {
        {"no colours draw nothing", L"bordersize=\"3\"", false, {0, 20}, 0xFFFFFF},
        {"frame in the border colour",
         L"bordersize=\"2\" bordercolor=\"#FFFF0000\"",
         false,
         {0, 20},
         0xFF0000},
        {"frame leaves the inside", L"bordersize=\"2\" bordercolor=\"#FFFF0000\"", false, {5, 20}, 0xFFFFFF},
        {"focused frame in the focus colour",
         L"bordersize=\"2\" bordercolor=\"#FFFF0000\" focusbordercolor=\"#FF0000FF\"",
         true,
         {0, 20},
         0x0000FF},
        {"bottom side only", L"bordercolor=\"#FF00FF00\" bordersize=\"0,0,0,1\"", false, {20, 39}, 0x00FF00},
        {"bottom side only leaves the top",
         L"bordercolor=\"#FF00FF00\" bordersize=\"0,0,0,1\"",
         false,
         {20, 0},
         0xFFFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Dib dib(40, 40);
        CControlUI control;
        control.SetPos(RECT{0, 0, 40, 40});
        control.ApplyAttributeList(row.attributes);
        if (row.focused) {
            // Focus is set by handing the event straight to HandleEvent on this bare control
            // before painting, so the focus colour is used.
            SkinUI::TUIEvent focus = MakeEvent(SkinUI::kEventSetFocus);
            control.HandleEvent(focus);
        }
        control.Paint(dib.Dc(), RECT{0, 0, 40, 40}, nullptr);
        EXPECT_EQ(row.expected, dib.Pixel(row.probe.x, row.probe.y) & 0xFFFFFF);
    }
}

TEST(CControlUITest, RoundedBorderClipsTheContent) {
    Dib dib(40, 40);
    CControlUI control;
    control.SetPos(RECT{0, 0, 40, 40});
    control.ApplyAttributeList(
        L"bkcolor=\"#FF0000FF\" bordersize=\"1\" borderround=\"16,16\" bordercolor=\"#FFFF0000\"");
    control.Paint(dib.Dc(), RECT{0, 0, 40, 40}, nullptr);
    // Radius 16 rounds the corners, so (0,0) stays white while the blue background fills the
    // middle.
    EXPECT_EQ(0xFFFFFFu, dib.Pixel(0, 0) & 0xFFFFFF) << "the corner lies outside the rounded clip";
    EXPECT_EQ(0x0000FFu, dib.Pixel(20, 20) & 0xFFFFFF);
    // The clip is given back: painting after the control reaches the corner.
    SetPixel(dib.Dc(), 0, 0, RGB(1, 2, 3));
    EXPECT_EQ(0x010203u, dib.Pixel(0, 0) & 0xFFFFFF);
}

TEST(CControlUITest, PaintStopsAtTheStopControl) {
    Dib dib(20, 20);
    CControlUI control;
    control.SetPos(RECT{0, 0, 20, 20});
    control.SetBkColor(0xFF00FF00);
    // Passing the control itself as the stop control makes Paint return false and draw nothing, so
    // (5,5) stays white.
    EXPECT_FALSE(control.Paint(dib.Dc(), RECT{0, 0, 20, 20}, &control));
    EXPECT_EQ(0xFFFFFFu, dib.Pixel(5, 5) & 0xFFFFFF);
    // With no stop control Paint returns true.
    EXPECT_TRUE(control.Paint(dib.Dc(), RECT{0, 0, 20, 20}, nullptr));
}

// A Style whose values name Styles again must stop, not exhaust the stack.
TEST(CControlUITest, StyleCyclesStop) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    // Loop's text value names Loop again, and Ping and Pong name each other, so each would recurse
    // without a stop.
    window.Manager().AddStyle(L"Loop", L"bkcolor=\"#FF0000FF\" text=\"Loop\"");
    window.Manager().AddStyle(L"Ping", L"Pong");
    window.Manager().AddStyle(L"Pong", L"Ping");
    CControlUI* control = new CControlUI;
    window.Manager().AttachRoot(control);
    // Applying Loop once still sets its colour before the repeat is cut off.
    control->SetAttribute(L"text", L"Loop");
    EXPECT_EQ(0xFF0000FFu, control->GetBkColor());
    // "Ping" is read as a Style name and enters the Ping/Pong cycle; reaching the next line means
    // it ended.
    control->ApplyAttributeList(L"Ping");
    control->SetAttribute(L"name", L"after");
    EXPECT_EQ(L"after", WideText(control->GetName())) << "attributes still apply after a cycle";
}
