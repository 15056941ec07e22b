/*
 * Exercises two address controls. CIPAddressUI is a label that shows an address as dotted text and
 * starts from the host's own address. CIPAddressExUI is a read-only edit whose four octet fields
 * are picked by clicks and changed by digits, arrows, Delete, Backspace and the wheel. The Ex
 * tests drive a control through event sequences and then compare its octets, its text and its
 * current field, and a paint test counts highlight and text pixels per field.
 */
#include "CIPAddressUI.h"

#include <winsock2.h>

#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::TestWindow;
using SkinUI::CIPAddressExUI;
using SkinUI::CIPAddressUI;

namespace {

// The host's first IPv4 address as text, asked of the system here.
std::wstring LocalAddressText() {
    // Winsock must be started before gethostname and gethostbyname; any failure along the way
    // leaves the answer 0.0.0.0.
    WSADATA data = {};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return L"0.0.0.0";
    char name[256] = {};
    gethostname(name, 255);
    std::wstring text = L"0.0.0.0";
    hostent* host = gethostbyname(name);
    if (host != nullptr && host->h_addr_list[0] != nullptr) {
        // The address bytes are in network order, so bytes[0] is the first octet of the dotted
        // text.
        const auto* bytes = reinterpret_cast<const unsigned char*>(host->h_addr_list[0]);
        text = std::to_wstring(bytes[0]) + L"." + std::to_wstring(bytes[1]) + L"." +
               std::to_wstring(bytes[2]) + L"." + std::to_wstring(bytes[3]);
    }
    WSACleanup();
    return text;
}

// One input of a sequence: event type, virtual key, x position of a click or wheel turn, and the
// wheel's wParam. Members left out of a brace list are zero.
struct IpStep {
    int type;
    WORD key;
    int x;
    WPARAM wParam;
};

// Joins octets 1 to 4, numbered from 1, into dotted text for comparison with the control's own
// text.
std::wstring Octets(const CIPAddressExUI& ip) {
    return std::to_wstring(ip.GetOctet(1)) + L"." + std::to_wstring(ip.GetOctet(2)) + L"." +
           std::to_wstring(ip.GetOctet(3)) + L"." + std::to_wstring(ip.GetOctet(4));
}

} // namespace

TEST(CIPAddressUITest, StartsWithTheLocalAddress) {
    CIPAddressUI ip;
    // The default text must agree with what the system reports for this host.
    EXPECT_EQ(LocalAddressText(), std::wstring(ip.GetText().GetData()));
    EXPECT_EQ(std::wstring(L"LabelUI"), ip.GetClass()) << "the label's class name";
    EXPECT_EQ(&ip, ip.GetInterface(L"IPAddress"));
    EXPECT_EQ(nullptr, ip.GetInterface(L"ipaddress")) << "compared exactly";
    // The address reads high byte first: 0xC0 = 192, 0xA8 = 168, then 1 and 7.
    ip.SetAddress(0xC0A80107);
    EXPECT_EQ(std::wstring(L"192.168.1.7"), ip.GetText().GetData());
}

TEST(CIPAddressExUITest, FreshFieldsAreZeroAndReadOnly) {
    CIPAddressExUI ip;
    EXPECT_EQ(std::wstring(L"IPAddressExUI"), ip.GetClass());
    EXPECT_EQ(&ip, ip.GetInterface(L"IPAddress"));
    EXPECT_EQ(&ip, ip.GetInterface(L"Edit"));
    EXPECT_TRUE(ip.IsReadOnly());
    EXPECT_EQ(std::wstring(L"0.0.0.0"), ip.GetText().GetData());
    // 0 means no field is current until a click picks one; fields are numbered 1 to 4.
    EXPECT_EQ(0, ip.GetCurrentField());
}

// Sequences of keys, clicks and wheel turns on a 200-pixel control (quarters
// of 50), with the octets and the current field they leave.
TEST(CIPAddressExUITest, KeysClicksAndWheel) {
    using namespace SkinUI;
    // A wheel wParam carries its direction in the high word: +WHEEL_DELTA for up, and −WHEEL_DELTA
    // cast to a WORD for down.
    const WPARAM up = MAKEWPARAM(SB_LINEUP, WHEEL_DELTA);
    const WPARAM down = MAKEWPARAM(SB_LINEDOWN, static_cast<WORD>(-WHEEL_DELTA));
    struct Row {
        const char* label;
        std::vector<IpStep> steps;
        const wchar_t* octets;
        int field;
    };
    // On 200 pixels, x picks a quarter with the right edge included: 10 and 50 give field 1, 51
    // and 60 field 2, 150 field 3, 180 and 199 field 4. Typing 3, 0, 0 makes 300, which clamps to
    // 255 and moves on to field 2.
    const Row rows[] = {
        {"3, 0, 0 clamps to 255 and moves on",
         {{kEventButtonDown, 0, 10, 0},
          {kEventKeyDown, '3'},
          {kEventKeyDown, '0'},
          {kEventKeyDown, VK_NUMPAD0}},
         L"255.0.0.0",
         2},
        {"digits fill fields in turn",
         {{kEventButtonDown, 0, 10, 0},
          {kEventKeyDown, '1'},
          {kEventKeyDown, '9'},
          {kEventKeyDown, '2'},
          {kEventKeyDown, '1'},
          {kEventKeyDown, '6'},
          {kEventKeyDown, '8'},
          {kEventKeyDown, VK_DECIMAL},
          {kEventKeyDown, '7'}},
         L"192.168.0.7",
         4},
        {"a fourth digit in the last field starts it again",
         {{kEventButtonDown, 0, 199, 0},
          {kEventKeyDown, '1'},
          {kEventKeyDown, '2'},
          {kEventKeyDown, '3'},
          {kEventKeyDown, '4'}},
         L"0.0.0.4",
         4},
        {"right from the fourth changes nothing",
         {{kEventButtonDown, 0, 180, 0}, {kEventKeyDown, VK_RIGHT}},
         L"0.0.0.0",
         4},
        {"left from the first changes nothing",
         {{kEventButtonDown, 0, 10, 0}, {kEventKeyDown, VK_LEFT}},
         L"0.0.0.0",
         1},
        {"quarters: 50 is field 1, 51 field 2, 150 field 3",
         {{kEventButtonDown, 0, 50, 0},
          {kEventKeyDown, '1'},
          {kEventButtonDown, 0, 51, 0},
          {kEventKeyDown, '2'},
          {kEventButtonDown, 0, 150, 0},
          {kEventKeyDown, '3'}},
         L"1.2.3.0",
         3},
        {"up on 255 and down on 0 stay",
         {{kEventButtonDown, 0, 10, 0},
          {kEventKeyDown, '2'},
          {kEventKeyDown, '5'},
          {kEventKeyDown, '5'},
          {kEventKeyDown, VK_LEFT},
          {kEventKeyDown, VK_UP},
          {kEventKeyDown, VK_RIGHT},
          {kEventKeyDown, VK_DOWN}},
         L"255.0.0.0",
         2},
        {"the wheel reads its direction",
         {{kEventButtonDown, 0, 60, 0},
          {kEventScrollWheel, 0, 60, up},
          {kEventScrollWheel, 0, 60, up},
          {kEventScrollWheel, 0, 60, down}},
         L"0.1.0.0",
         2},
        {"no field: delete, backspace, up, down and the wheel do nothing",
         {{kEventKeyDown, VK_DELETE},
          {kEventKeyDown, VK_BACK},
          {kEventKeyDown, VK_UP},
          {kEventKeyDown, VK_DOWN},
          {kEventScrollWheel, 0, 60, up},
          {kEventKeyDown, '5'}},
         L"0.0.0.0",
         0},
        {"focus lost mid-field: the period selects field 1 and old digits are gone",
         {{kEventButtonDown, 0, 10, 0},
          {kEventKeyDown, '1'},
          {kEventKillFocus},
          {kEventKeyDown, VK_OEM_PERIOD},
          {kEventKeyDown, '9'}},
         L"9.0.0.0",
         1},
        {"backspace zeroes the current field",
         {{kEventButtonDown, 0, 10, 0}, {kEventKeyDown, '4'}, {kEventKeyDown, '2'}, {kEventKeyDown, VK_BACK}},
         L"0.0.0.0",
         1},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh control, positioned but not attached to a window, so no state
        // carries over between rows.
        CIPAddressExUI ip;
        ip.SetPos(RECT{0, 0, 200, 24});
        for (const IpStep& step : row.steps) {
            TUIEvent event = MakeEvent(step.type, {step.x, 10}, step.wParam, step.key);
            ip.DispatchEvent(event);
        }
        EXPECT_EQ(std::wstring(row.octets), Octets(ip)) << row.label;
        // The text must match the octets after every sequence, so each edit updates both.
        EXPECT_EQ(std::wstring(row.octets), ip.GetText().GetData()) << row.label;
        EXPECT_EQ(row.field, ip.GetCurrentField()) << row.label;
    }
}

// The current field is drawn white on 0x3399FF (GDI 0xFF9933); an address
// of zeros with no field current shows only the dots.
TEST(CIPAddressExUITest, PaintsTheCurrentFieldHighlighted) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    // A 20-pixel bold Arial font as font 1, large enough for glyph pixels to be counted.
    window.Manager().AddFont(1, L"Arial", 20, true, false, false);
    auto* ip = new CIPAddressExUI;
    window.Manager().AttachRoot(ip);
    ip->ApplyAttributeList(L"font=\"1\" textcolor=\"#FF000000\" textpadding=\"0,0,0,0\" align=\"left\"");
    ip->SetPos(RECT{0, 0, 200, 30});
    // Paints the whole control into a fresh bitmap on each call and counts the pixels of exactly
    // rgb inside area.
    auto count = [&](DWORD rgb, RECT area) {
        Dib dib(200, 30);
        ip->Paint(dib.Dc(), RECT{0, 0, 200, 30}, nullptr);
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                n += (dib.Pixel(x, y) & 0xFFFFFF) == rgb ? 1 : 0;
        return n;
    };
    // The right half of field 2's quarter, clear of the dot at 50 to 60, so black here could only
    // come from field 2's digit.
    const RECT field2 = {75, 0, 100, 30};
    EXPECT_EQ(0, count(0x000000, field2)) << "zeros without a field: nothing in the fields";
    EXPECT_GT(count(0x000000, RECT{50, 0, 60, 30}), 0) << "the second dot";
    // x 60 lies in the second quarter, which makes field 2 current.
    SkinUI::TUIEvent click = MakeEvent(SkinUI::kEventButtonDown, {60, 10});
    ip->DispatchEvent(click);
    EXPECT_GT(count(0x3399FF, field2), 20) << "field 2 highlighted";
    EXPECT_EQ(0, count(0x3399FF, RECT{0, 0, 50, 30})) << "field 1 not highlighted";
    EXPECT_GT(count(0x000000, RECT{25, 0, 50, 30}), 0) << "field 1's 0 in the text colour";
}
