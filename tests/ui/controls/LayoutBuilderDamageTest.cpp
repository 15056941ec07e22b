/*
 * Damages a valid, feature-rich skin layout thousands of times and pushes each result through the
 * whole pipeline. The layout covers window attributes, fonts, defaults, styles, nested and tab
 * layouts, tiles, escaped includes and a floating child. Each damaged text is parsed, built with
 * the registered control classes, initialized, laid out, painted and deleted. The test requires
 * that none of this crashes. It also requires that enough of the results still parse and build
 * that the later stages were really exercised.
 */
#include "CLayoutBuilder.h"

#include "ControlClasses.h"
#include "ControlTestSupport.h"
#include "DamagedInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::Dib;
using control_test::TestWindow;
using SkinUI::CControlUI;
using SkinUI::CLayoutBuilder;

namespace {

// Each Include's source is itself XML markup, escaped with entities, so the builder parses a
// nested document from an attribute value.
const char kLayout[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Window size=\"400,300\" caption=\"0,0,0,30\" roundcorner=\"4,4\" mininfo=\"200,100\" "
    "shadowsize=\"4\">\n"
    "  <Font id=\"0\" name=\"Tahoma\" size=\"12\" default=\"true\"/>\n"
    "  <Default name=\"Button\" value=\"textcolor=&quot;#FF101010&quot;\"/>\n"
    "  <Style name=\"flat\" value=\"bkcolor=&quot;#FF202020&quot;\"/>\n"
    "  <VerticalLayout bkcolor=\"#FFFFFFFF\" inset=\"4,4,4,4\" childpadding=\"2\">\n"
    "    <HorizontalLayout height=\"30\">\n"
    "      <Label text=\"title\" width=\"80\"/><Control/><Button name=\"close\" text=\"x\" width=\"30\"/>\n"
    "    </HorizontalLayout>\n"
    "    <TabLayout selectedid=\"1\">\n"
    "      <Text text=\"{b}bold{/b} text\" showhtml=\"true\"/>\n"
    "      <TileLayout columns=\"3\" itemsize=\"40,20\"><Option group=\"g\" selected=\"true\"/>"
    "<CheckBox/><Progress value=\"50\"/></TileLayout>\n"
    "    </TabLayout>\n"
    "    <Include source=\"&lt;W&gt;&lt;Label text=&quot;included&quot;/&gt;&lt;/W&gt;\" count=\"2\"/>\n"
    "    <Edit text=\"edit\" height=\"24\" style=\"flat\"/>\n"
    "    <Container float=\"true\" pos=\"10,10,50,50\"/>\n"
    "  </VerticalLayout>\n"
    "</Window>\n";

} // namespace

// Layouts damaged as a hostile skin would be, built into a window with the
// real controls, laid out and painted: each builds or fails, never crashes.
TEST(LayoutBuilderDamage, DamagedLayoutsBuildIntoAWindowOrFail) {
    // Registers the control classes so the builder creates the real controls by tag name.
    SkinUI::RegisterControlClasses();
    // The sizeof - 1 leaves out the string's terminating NUL, so only the XML text is damaged.
    const std::vector<unsigned char> seed(kLayout, kLayout + sizeof(kLayout) - 1);
    // The mutator may splice in these fragments: unbalanced tags, a nested include, huge or
    // negative sizes, a padding of INT_MAX, and lone markup characters.
    const std::vector<std::string> tokens = {
        "<VerticalLayout>",
        "</VerticalLayout>",
        "<HorizontalLayout width=\"10\">",
        "<Button text=\"b\"/>",
        "<TabLayout selectedid=\"7\">",
        "<Include "
        "source=\"&lt;W&gt;&lt;VerticalLayout&gt;&lt;Label/&gt;&lt;/VerticalLayout&gt;&lt;/W&gt;\"/>",
        " pos=\"0,0,99999999,99999999\"",
        " width=\"-40\"",
        " float=\"true\"",
        " childpadding=\"2147483647\"",
        " padding=\"-9,-9,-9,-9\"",
        " size=\"99999,99999\"",
        "\"",
        "<",
        "/>",
        "&amp;",
    };
    TestWindow window(400, 300);
    ASSERT_NE(nullptr, window.Handle());
    Dib dib(400, 300);
    damaged_input::CMutator mutator(20261213);
    int parsed = 0;
    int built = 0;
    const int runs = 8000;
    for (int run = 0; run < runs; ++run) {
        const auto bytes = mutator.Mutate(seed, tokens);
        CLayoutBuilder builder;
        // Texts the parser rejects are counted neither as parsed nor as built.
        if (!builder.GetDocument().LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()), 0))
            continue;
        ++parsed;
        // A document that parses can still yield no root control, which is skipped.
        CControlUI* root = builder.CreateFromDocument(nullptr, &window.Manager(), nullptr);
        if (root == nullptr)
            continue;
        ++built;
        // Controls are initialized before sizing and painting, the same order a real window
        // follows.
        window.Manager().InitControls(root);
        root->SetPos(RECT{0, 0, 400, 300}, true);
        root->Paint(dib.Dc(), RECT{0, 0, 400, 300}, nullptr);
        // The root is never attached to the manager with AttachRoot, and each run deletes it.
        delete root;
    }
    // Enough damage leaves a layout that still parses and builds.
    EXPECT_GT(parsed, runs / 20);
    EXPECT_GT(built, parsed / 2);
}
