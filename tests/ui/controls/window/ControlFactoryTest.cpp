/*
 * Checks that the control factory and the layout builder know every framework control.
 * kFrameworkClasses pairs each tag a layout may use with the class name the built control reports.
 * One test asks the factory for each control by a class name made from its tag. Another builds a
 * single layout holding every tag and finds each control by a name derived from that tag. The last
 * builds a menu element inside a real menu window, where menu elements are built.
 */
#include "CControlFactory.h"

#include "CLayoutBuilder.h"
#include "CMenuUI.h"
#include "CPaintManagerUI.h"
#include "ControlClasses.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

using SkinUI::CControlFactory;
using SkinUI::CControlUI;

namespace {

// Every tag the layouts may name, with the class the made control reports.
struct TagClass {
    const wchar_t* tag;
    const wchar_t* className;
};

// Reported names do not always follow the tag; for example, IPAddress reports LabelUI and ListEx
// reports XListUI, so each row states its name explicitly.
const TagClass kFrameworkClasses[] = {
    {L"Control", L"ControlUI"},
    {L"Container", L"ContainerUI"},
    {L"Button", L"ButtonUI"},
    {L"Combo", L"ComboUI"},
    {L"ComboBox", L"ComboBoxUI"},
    {L"DateTime", L"DateTimeUI"},
    {L"Edit", L"EditUI"},
    {L"ActiveX", L"ActiveXUI"},
    {L"Flash", L"Flash"},
    {L"GifAnim", L"GifAnimUI"},
    {L"GroupBox", L"GroupBoxUI"},
    {L"IPAddress", L"LabelUI"},
    {L"IPAddressEx", L"IPAddressExUI"},
    {L"Label", L"LabelUI"},
    {L"List", L"ListUI"},
    {L"ListHeader", L"ListHeaderUI"},
    {L"ListHeaderItem", L"ListHeaderItemUI"},
    {L"ListLabelElement", L"ListLabelElementUI"},
    {L"ListTextElement", L"ListTextElementUI"},
    {L"ListContainerElement", L"ListContainerElementUI"},
    {L"Menu", L"MenuUI"},
    {L"MenuElement", L"MenuElementUI"},
    {L"Option", L"OptionUI"},
    {L"CheckBox", L"CheckBoxUI"},
    {L"Progress", L"ProgressUI"},
    {L"RichEdit", L"RichEdit"},
    {L"ScrollBar", L"ScrollBarUI"},
    {L"Slider", L"SliderUI"},
    {L"Text", L"TextUI"},
    {L"TreeNode", L"TreeNodeUI"},
    {L"TreeView", L"TreeViewUI"},
    {L"WebBrowser", L"WebBrowserUI"},
    {L"AnimationTabLayout", L"AnimationTabLayoutUI"},
    {L"BannerLayout", L"BannerLayoutUI"},
    {L"ChildLayout", L"ChildLayoutUI"},
    {L"HorizontalLayout", L"HorizontalLayoutUI"},
    {L"TabLayout", L"TabLayoutUI"},
    {L"TileLayout", L"TileLayoutUI"},
    {L"VerticalLayout", L"VerticalLayoutUI"},
    {L"RollText", L"RollTextUI"},
    {L"ColorPalette", L"ColorPaletteUI"},
    {L"ListEx", L"XListUI"},
    {L"ListContainerHeaderItem", L"ListContainerHeaderItem"},
    {L"ListTextExtElement", L"ListTextExElementUI"},
    {L"HotKey", L"HotKeyUI"},
    {L"FadeButton", L"FadeButtonUI"},
    {L"Ring", L"RingUI"},
};

// Prefixing "the" gives each control a unique name, for example "theSlider", so every built
// control can be found by name.
std::wstring NameOf(const wchar_t* tag) {
    return std::wstring(L"the") + tag;
}

// Where a tag goes in the test layout: tree nodes under the tree view, menu
// elements in their menu window, everything else in the root layout.
enum class Place { kRoot, kTreeView, kMenuWindow };

// Any tag not listed here goes in the root layout.
Place PlaceOf(const wchar_t* tag) {
    if (wcscmp(tag, L"TreeNode") == 0)
        return Place::kTreeView;
    if (wcscmp(tag, L"MenuElement") == 0)
        return Place::kMenuWindow;
    return Place::kRoot;
}

std::wstring Element(const wchar_t* tag, const std::wstring& children = std::wstring()) {
    // For example, Element(L"Slider") yields <Slider name="theSlider"></Slider>.
    return L"<" + std::wstring(tag) + L" name=\"" + NameOf(tag) + L"\">" + children + L"</" + tag + L">";
}

// One layout naming every buildable class except the menu elements.
std::wstring WindowLayout() {
    std::wstring treeNodes;
    // Tree nodes are collected first so they can be nested inside the TreeView element below.
    for (const TagClass& row : kFrameworkClasses) {
        if (PlaceOf(row.tag) == Place::kTreeView)
            treeNodes += Element(row.tag);
    }
    std::wstring children;
    for (const TagClass& row : kFrameworkClasses) {
        // Skips the tree nodes, which are already nested, and the menu elements, which are built
        // in their own window.
        if (PlaceOf(row.tag) != Place::kRoot)
            continue;
        children += Element(row.tag, wcscmp(row.tag, L"TreeView") == 0 ? treeNodes : std::wstring());
    }
    return L"<Window><VerticalLayout name=\"root\">" + children + L"</VerticalLayout></Window>";
}

} // namespace

class ControlFactoryTest : public ::testing::Test {
protected:
    // Runs before each test: the module instance is set and the control classes are registered
    // before anything is built.
    void SetUp() override {
        SkinUI::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
        SkinUI::RegisterControlClasses();
    }
};

TEST_F(ControlFactoryTest, KnowsEveryFrameworkClassByItsTag) {
    // The table is fixed at 47 rows, so adding or removing a row needs this count changed too.
    ASSERT_EQ(47u, std::size(kFrameworkClasses));
    for (const TagClass& row : kFrameworkClasses) {
        // For example, the tag Slider is asked for as CSliderUI.
        std::wstring className = L"C" + std::wstring(row.tag) + L"UI";
        SCOPED_TRACE(testing::PrintToString(className));
        // The test owns each made control, so it is freed at the end of its row.
        std::unique_ptr<CControlUI> control(CControlFactory::GetInstance()->CreateControl(className.c_str()));
        ASSERT_NE(nullptr, control);
        EXPECT_STREQ(row.className, control->GetClass());
    }
}

TEST_F(ControlFactoryTest, LayoutsNamingEveryClassBuildEachOne) {
    control_test::TestWindow window;
    SkinUI::CLayoutBuilder builder;
    std::wstring layout = WindowLayout();
    // Built against the window's manager, which is then searched by name.
    CControlUI* root = builder.Create(layout.c_str(), nullptr, nullptr, &window.Manager(), nullptr);
    ASSERT_NE(nullptr, root);
    ASSERT_TRUE(window.Manager().AttachRoot(root));

    for (const TagClass& row : kFrameworkClasses) {
        // Menu elements are not in this layout; the next test covers them.
        if (PlaceOf(row.tag) == Place::kMenuWindow)
            continue;
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.tag)));
        CControlUI* found = window.Manager().FindControl(NameOf(row.tag).c_str());
        ASSERT_NE(nullptr, found);
        EXPECT_STREQ(row.className, found->GetClass());
    }
}

TEST_F(ControlFactoryTest, MenuElementsAreBuiltInTheirMenuWindow) {
    control_test::TestWindow owner;
    std::wstring layout = L"<Window><Menu name=\"theMenu\">" + Element(L"MenuElement") + L"</Menu></Window>";
    SkinUI::CMenuWnd menu;
    menu.Init(nullptr, layout.c_str(), 20, 20, &owner.Manager(), nullptr, 6);
    ASSERT_NE(nullptr, menu.GetHWND());
    CControlUI* found = menu.GetManager().FindControl(NameOf(L"MenuElement").c_str());
    ASSERT_NE(nullptr, found);
    EXPECT_STREQ(L"MenuElementUI", found->GetClass());
    // Destroying the menu window and then pumping briefly lets its destruction messages run before
    // the owner goes.
    DestroyWindow(menu.GetHWND());
    owner.PumpUntil([] { return false; }, 50);
}
