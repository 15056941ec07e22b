/*
 * Builds one window holding the drawn controls, all floating at fixed positions: a group box with
 * a label, rolling text, a ring, an animated GIF, an IP address field and a colour palette.
 * TwoFrameGif produces the GIF bytes, which are written beside the strip image so the GIF control
 * can load them by file name. The test types an address into the IP field and starts the rolling
 * text's timer itself. It then pumps until the ring, the GIF and the rolling text have each
 * advanced, repaints, saves a screenshot and deletes the GIF file.
 */
#include "CColorPaletteUI.h"
#include "CContainerUI.h"
#include "CGifAnimUI.h"
#include "CGroupBoxUI.h"
#include "CIPAddressUI.h"
#include "CLabelUI.h"
#include "CRingUI.h"
#include "CRollTextUI.h"
#include "ControlTestSupport.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

using control_test::TestWindow;

namespace {

// A two-frame 8x8 GIF, red then blue, 5 hundredths each, written as bytes:
// header, a global table of 4 colours, and per frame a delay block, an
// image descriptor and LZW data (clear, pixel, pixel, ... end, 3-bit codes).
std::vector<unsigned char> TwoFrameGif() {
    std::vector<unsigned char> out = {'G',  'I', 'F', '8', '9', 'a',  8, 0, 8, 0, 0x81, 0, 0,
                                      0xFF, 0,   0,   0,   0,   0xFF, 0, 0, 0, 0, 0,    0};
    // The two frames differ only in the pixel code they repeat.
    for (unsigned index = 0; index < 2; ++index) {
        const unsigned char control[] = {0x21, 0xF9, 4, 0, 5, 0, 0, 0, 0x2C, 0, 0, 0, 0, 8, 0, 8, 0, 0, 2};
        out.insert(out.end(), control, control + sizeof(control));
        std::vector<unsigned char> codes;
        unsigned bits = 0;
        int used = 0;
        // Packs 3-bit codes into whole bytes, least significant bit first. After three codes, 9
        // bits are held: one byte is pushed and 1 bit stays for the next code.
        auto put = [&](unsigned code) {
            bits |= code << used;
            used += 3;
            for (; used >= 8; used -= 8, bits >>= 8)
                codes.push_back(static_cast<unsigned char>(bits & 0xFF));
        };
        // A code of 4 goes before every second pixel, so each frame has 32 of those, 64 pixel
        // codes and one closing code of 5: 97 codes, or 291 bits.
        for (int p = 0; p < 64; ++p) {
            if (p % 2 == 0)
                put(4);
            put(index * 2);
        }
        put(5);
        // The last partial byte is pushed too: 291 bits make 36 full bytes plus 3 bits, so 37
        // bytes in all.
        if (used > 0)
            codes.push_back(static_cast<unsigned char>(bits & 0xFF));
        // Written as a single length-prefixed block, which works because 37 is below 256, and
        // followed by a zero-length block.
        out.push_back(static_cast<unsigned char>(codes.size()));
        out.insert(out.end(), codes.begin(), codes.end());
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

} // namespace

// The decorative and drawn controls in one shown window, never activated:
// the ring and the GIF turn on the window's real timers; kept for people to
// look at.
TEST(ControlGalleryTest, DrawnControlsOnScreen) {
    control_test::StripImage strips(12, 24, {0xE04040, 0x4060E0});
    // The strip image made the resource folder; the GIF goes beside it.
    std::wstring gifPath = SkinUI::CPaintManagerUI::GetResourcePath();
    gifPath += L"two.gif";
    {
        auto bytes = TwoFrameGif();
        // The file is written and closed before any control needs it.
        HANDLE file = CreateFileW(gifPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    TestWindow window(640, 300);
    ASSERT_NE(nullptr, window.Handle());
    auto* root = new SkinUI::CContainerUI;
    root->SetAttribute(L"bkcolor", L"#FFF4F4F4");
    window.Manager().AttachRoot(root);

    auto* box = new SkinUI::CGroupBoxUI;
    box->ApplyAttributeList(
        L"float=\"true\" pos=\"10,10,230,120\" bordersize=\"1\" bordercolor=\"#FF607080\" "
        L"bkcolor=\"#FFF4F4F4\" text=\"Group box\"");
    root->Add(box);
    auto* inside = new SkinUI::CLabelUI;
    inside->SetText(L"A label inside");
    box->Add(inside);
    auto* roll = new SkinUI::CRollTextUI;
    roll->ApplyAttributeList(L"float=\"true\" pos=\"10,140,230,170\" bkcolor=\"#FFFFFFFF\" "
                             L"text=\"Rolling news text\"");
    root->Add(roll);
    auto* ring = new SkinUI::CRingUI;
    ring->ApplyAttributeList(L"float=\"true\" pos=\"250,20,298,68\"");
    ring->SetAttribute(L"bkimage", L"strips.bmp");
    root->Add(ring);
    auto* gif = new SkinUI::CGifAnimUI;
    gif->ApplyAttributeList(L"float=\"true\" pos=\"250,90,298,138\" bkimage=\"two.gif\"");
    root->Add(gif);
    auto* ip = new SkinUI::CIPAddressExUI;
    ip->ApplyAttributeList(L"float=\"true\" pos=\"10,190,230,216\"");
    root->Add(ip);
    auto* palette = new SkinUI::CColorPaletteUI;
    palette->ApplyAttributeList(L"float=\"true\" pos=\"320,10,620,260\"");
    root->Add(palette);

    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.Handle());
    // The click at (60, 200) lands inside the IP field, which spans 10..230 by 190..216, before
    // the digits are typed.
    SkinUI::TUIEvent click = control_test::MakeEvent(SkinUI::kEventButtonDown, {60, 200});
    ip->DispatchEvent(click);
    for (WORD key : {'1', '9', '2', '1', '6', '8'}) {
        SkinUI::TUIEvent press = control_test::MakeEvent(SkinUI::kEventKeyDown, {0, 0}, 0, key);
        ip->DispatchEvent(press);
    }
    // Whoever uses a rolling text starts its repaint timer.
    window.Manager().SetTimer(roll, SkinUI::CRollTextUI::kRepaintTimerId, 30);
    // Waits until the ring has turned to at least 72, the GIF shows its second frame and the text
    // has rolled at least 120.
    EXPECT_TRUE(window.PumpUntil([&] {
        return ring->GetAngle() >= 72 && gif->GetCurrentFrame() == 1 && roll->GetRollOffset() >= 120;
    })) << "angle "
        << ring->GetAngle() << ", frame " << gif->GetCurrentFrame() << ", offset " << roll->GetRollOffset();
    // The whole window is invalidated, so the screenshot shows every control in its advanced
    // state.
    InvalidateRect(window.Handle(), nullptr, FALSE);
    UpdateWindow(window.Handle());
    // A non-empty result means a screenshot was saved.
    EXPECT_FALSE(screenshot::SaveWindow(window.Handle(), "group-box-roll-text-ring-gif-ip-palette").empty());
    // Removes the GIF written at the start.
    DeleteFileW(gifPath.c_str());
}
