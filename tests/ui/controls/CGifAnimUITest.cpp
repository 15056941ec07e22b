/*
 * Exercises the animated GIF control by building small GIF files byte by byte, writing them into a
 * temporary resource folder and naming them in the control's bkimage attribute. The first paint
 * loads the file. From then on the control's timer, fired here by hand, steps through the frames,
 * and its period follows each frame's delay. The tests check the frame count, the current frame,
 * the timer period and the centre colour, and that failed or damaged files leave no image and no
 * timer.
 */
#include "CGifAnimUI.h"

#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"
#include "DamagedInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::Dib;
using control_test::TestWindow;
using SkinUI::CGifAnimUI;

namespace {

using Bytes = std::vector<unsigned char>;

// The frame's colour also goes into the global colour table at the frame's own index, so only the
// first four frames contribute colours.
struct Frame {
    DWORD rgb;
    // Hundredths of a second; negative leaves the frame without a delay
    // block.
    int delay;
};

// Writes a 16-bit value low byte first, the byte order of GIF's fields; bits above 16 are lost.
void PutWord(Bytes& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// A GIF of solid frames, each filled with one of the palette's colours.
// The pixels are coded with a clear code after every second pixel, so the
// LZW codes stay 3 bits wide.
Bytes MakeGif(int width, int height, const std::vector<Frame>& frames, int frameWidth = -1,
              int frameHeight = -1) {
    // A negative size makes the frame cover the whole logical screen; MakeLongGif passes 1 by 1
    // for its small frames.
    if (frameWidth < 0)
        frameWidth = width;
    if (frameHeight < 0)
        frameHeight = height;
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(0x81); // a global table of 4 colours
    // The background colour index and the pixel aspect byte, both 0.
    out.push_back(0);
    out.push_back(0);
    // Unused table entries are black, and colours of a fifth or later frame are dropped.
    for (int i = 0; i < 4; ++i) {
        DWORD rgb = i < static_cast<int>(frames.size()) ? frames[i].rgb : 0;
        out.push_back(static_cast<unsigned char>(rgb >> 16));
        out.push_back(static_cast<unsigned char>(rgb >> 8));
        out.push_back(static_cast<unsigned char>(rgb));
    }
    for (size_t f = 0; f < frames.size(); ++f) {
        // A negative delay skips this delay-carrying block entirely, which is how
        // MissingDelaysPlayAtTheDefault gets a GIF with no delays.
        if (frames[f].delay >= 0) {
            Bytes control = {0x21, 0xF9, 4, 0};
            out.insert(out.end(), control.begin(), control.end());
            PutWord(out, static_cast<unsigned>(frames[f].delay));
            out.push_back(0);
            out.push_back(0);
        }
        // The image descriptor places the frame at the top-left corner, with no local colour
        // table.
        out.push_back(0x2C);
        PutWord(out, 0);
        PutWord(out, 0);
        PutWord(out, frameWidth);
        PutWord(out, frameHeight);
        out.push_back(0);
        out.push_back(2); // minimum code size
        // Every pixel of frame f uses colour index f % 4, so each frame is one solid colour.
        const unsigned index = static_cast<unsigned>(f % 4);
        Bytes codes;
        unsigned bits = 0;
        int used = 0;
        // Packs 3-bit codes least significant bit first and flushes each full byte. For an 8 by 8
        // frame, 32 clear codes, 64 pixel codes and one end code make 291 bits: 36 bytes here and
        // one more for the last 3 bits.
        auto put = [&](unsigned code) {
            bits |= code << used;
            used += 3;
            while (used >= 8) {
                codes.push_back(static_cast<unsigned char>(bits & 0xFF));
                bits >>= 8;
                used -= 8;
            }
        };
        const int pixels = frameWidth * frameHeight;
        for (int p = 0; p < pixels; ++p) {
            if (p % 2 == 0)
                put(4);
            put(index);
        }
        // Code 5 ends the image data, one past the clear code 4 that a minimum code size of 2
        // gives.
        put(5);
        if (used > 0)
            codes.push_back(static_cast<unsigned char>(bits & 0xFF));
        // The data goes out in sub-blocks of at most 255 bytes, each led by its length, and a zero
        // length ends the frame; a 2000 by 2000 first frame needs many of them.
        for (size_t at = 0; at < codes.size(); at += 255) {
            size_t block = std::min<size_t>(255, codes.size() - at);
            out.push_back(static_cast<unsigned char>(block));
            out.insert(out.end(), codes.begin() + static_cast<long>(at),
                       codes.begin() + static_cast<long>(at + block));
        }
        out.push_back(0);
    }
    // The trailer byte ends the file; MakeLongGif removes it before appending more frames.
    out.push_back(0x3B);
    return out;
}

// A temporary folder that is the resource folder while it lives.
class GifFolder {
public:
    // Points the paint manager's resources at a folder named after the process id, so parallel
    // test processes don't share files. The old path and type are saved for the destructor.
    GifFolder() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"gif-anim-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(folder_.c_str(), nullptr);
        oldPath_ = SkinUI::CPaintManagerUI::GetResourcePath();
        oldType_ = SkinUI::CPaintManagerUI::GetResourceType();
        SkinUI::CPaintManagerUI::SetResourcePath(folder_.c_str());
        SkinUI::CPaintManagerUI::SetResourceType(1);
    }
    // Deletes the files written through Write so that RemoveDirectoryW finds the folder empty,
    // then restores the manager's previous path and type.
    ~GifFolder() {
        for (const std::wstring& name : written_)
            DeleteFileW((folder_ + name).c_str());
        RemoveDirectoryW(folder_.c_str());
        SkinUI::CPaintManagerUI::SetResourcePath(oldPath_.c_str());
        SkinUI::CPaintManagerUI::SetResourceType(oldType_);
    }
    // CREATE_ALWAYS replaces an earlier file of the same name, which lets the damaged-input test
    // rewrite two names 400 times.
    void Write(const std::wstring& name, const Bytes& bytes) {
        HANDLE file =
            CreateFileW((folder_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        written_.push_back(name);
    }

private:
    std::wstring folder_;
    std::wstring oldPath_;
    int oldType_ = 0;
    std::vector<std::wstring> written_;
};

// frames of 2000x2000: a full first frame and one-pixel others.
Bytes MakeLongGif(int frames) {
    // The full first frame; dropping its trailer lets the second GIF's frames follow it.
    Bytes gif = MakeGif(2000, 2000, {{0xFF0000, 5}});
    gif.pop_back();
    // Needs frames of at least 1. The second GIF has the same logical size, so its header, screen
    // descriptor and table have the same lengths as the first's.
    Bytes small = MakeGif(2000, 2000, std::vector<Frame>(frames - 1, Frame{0xFF0000, 5}), 1, 1);
    // The frames of the second, after its header and colour table.
    gif.insert(gif.end(), small.begin() + 6 + 7 + 12, small.end());
    return gif;
}

// Delays 7, 0 and 25 hundredths, which the frame-delay test expects as 70 ms, 100 ms for the zero,
// and 250 ms.
const std::vector<Frame> kThreeFrames = {{0xFF0000, 7}, {0x00FF00, 0}, {0x0000FF, 25}};

struct Player {
    // A 40 by 40 control in a 100 by 100 window, painted into a 40 by 40 bitmap whose centre pixel
    // is read.
    Player() : dib(40, 40) {
        gif = new CGifAnimUI;
        gif->SetName(L"anim");
        window.Manager().AttachRoot(gif);
        gif->SetPos(RECT{0, 0, 40, 40});
    }
    // The failed-load rows expect 0xFFFFFF from this bitmap where nothing is drawn.
    DWORD Paint() {
        gif->Paint(dib.Dc(), RECT{0, 0, 40, 40}, nullptr);
        return dib.Pixel(20, 20) & 0xFFFFFF;
    }
    TestWindow window{100, 100};
    Dib dib;
    CGifAnimUI* gif = nullptr;
};

} // namespace

TEST(CGifAnimUITest, NamesAndAttributes) {
    CGifAnimUI gif;
    EXPECT_EQ(std::wstring(L"GifAnimUI"), gif.GetClass());
    // Here "gifanim" in lower case is accepted, and "Label" is not among the interfaces.
    EXPECT_EQ(&gif, gif.GetInterface(L"gifanim"));
    EXPECT_EQ(nullptr, gif.GetInterface(L"Label"));
    EXPECT_EQ(&gif, gif.GetInterface(L"Control"));
}

// The delays of the test's own GIF drive the timer: 70 ms, 100 ms for the
// frame with 0, 250 ms, and round again; the frames show in turn.
TEST(CGifAnimUITest, FrameDelaysDriveTheTimer) {
    GifFolder folder;
    folder.Write(L"three.gif", MakeGif(8, 8, kThreeFrames));
    Player player;
    ASSERT_NE(nullptr, player.window.Handle());
    player.gif->SetAttribute(L"bkimage", L"three.gif");
    // The first paint loads the file and shows frame 0.
    EXPECT_EQ(0xFF0000u, player.Paint());
    ASSERT_TRUE(player.gif->IsLoaded());
    EXPECT_EQ(3u, player.gif->GetFrameCount());
    EXPECT_TRUE(player.gif->IsPlaying());
    const UINT periods[] = {100, 250, 70, 100};
    const DWORD colours[] = {0x00FF00, 0x0000FF, 0xFF0000, 0x00FF00};
    // Before any tick the period is frame 0's 7 hundredths, 70 ms.
    EXPECT_EQ(70u, player.gif->GetTimerPeriod());
    for (int tick = 0; tick < 4; ++tick) {
        // Each tick advances one frame and wraps after the third, and the period becomes the new
        // frame's delay. Tick 0 reaches frame 1 with 100 ms, and tick 2 wraps to frame 0 with 70
        // ms.
        control_test::SendTimer(player.gif, CGifAnimUI::kTimerId);
        EXPECT_EQ(static_cast<UINT>((tick + 1) % 3), player.gif->GetCurrentFrame());
        EXPECT_EQ(periods[tick], player.gif->GetTimerPeriod()) << "tick " << tick;
        // The paint selects the frame for the next one.
        player.Paint();
        EXPECT_EQ(colours[tick], player.Paint()) << "tick " << tick;
    }
    // Exactly one control timer is left running.
    EXPECT_EQ(1, control_test::KillControlTimers(player.window.Handle()));
}

TEST(CGifAnimUITest, MissingDelaysPlayAtTheDefault) {
    GifFolder folder;
    folder.Write(L"nodelay.gif", MakeGif(8, 8, {{0xFF0000, -1}, {0x00FF00, -1}}));
    Player player;
    ASSERT_NE(nullptr, player.window.Handle());
    player.gif->SetAttribute(L"bkimage", L"nodelay.gif");
    player.Paint();
    ASSERT_EQ(2u, player.gif->GetFrameCount());
    // With no delay blocks, the timer period and every frame delay fall back to kDefaultDelayMs,
    // even for an index past the end.
    EXPECT_EQ(CGifAnimUI::kDefaultDelayMs, player.gif->GetTimerPeriod());
    EXPECT_EQ(CGifAnimUI::kDefaultDelayMs, player.gif->FrameDelay(1));
    EXPECT_EQ(CGifAnimUI::kDefaultDelayMs, player.gif->FrameDelay(7)) << "past the last frame";
}

TEST(CGifAnimUITest, SingleFrameNeverStartsTheTimer) {
    GifFolder folder;
    folder.Write(L"one.gif", MakeGif(8, 8, {{0x0000FF, 30}}));
    Player player;
    ASSERT_NE(nullptr, player.window.Handle());
    player.gif->SetAttribute(L"bkimage", L"one.gif");
    EXPECT_EQ(0x0000FFu, player.Paint());
    EXPECT_TRUE(player.gif->IsLoaded());
    // A single frame loads and paints, but no timer starts, so none is left to kill.
    EXPECT_FALSE(player.gif->IsPlaying());
    EXPECT_EQ(0, control_test::KillControlTimers(player.window.Handle()));
}

TEST(CGifAnimUITest, HidingRewindsAndANewImageReloads) {
    GifFolder folder;
    folder.Write(L"three.gif", MakeGif(8, 8, kThreeFrames));
    folder.Write(L"two.gif", MakeGif(8, 8, {{0x00FF00, 3}, {0xFF0000, 4}}));
    Player player;
    ASSERT_NE(nullptr, player.window.Handle());
    player.gif->SetAttribute(L"bkimage", L"three.gif");
    player.Paint();
    // Two ticks reach frame 2.
    control_test::SendTimer(player.gif, CGifAnimUI::kTimerId, 2);
    EXPECT_EQ(2u, player.gif->GetCurrentFrame());
    // Hiding stops the timer and returns to frame 0; showing again restarts with frame 0's 70 ms.
    player.gif->SetVisible(false);
    EXPECT_FALSE(player.gif->IsPlaying());
    EXPECT_EQ(0u, player.gif->GetCurrentFrame());
    player.gif->SetVisible(true);
    EXPECT_TRUE(player.gif->IsPlaying());
    EXPECT_EQ(70u, player.gif->GetTimerPeriod()) << "from the first frame";
    control_test::SendTimer(player.gif, CGifAnimUI::kTimerId);
    // A new bkimage unloads the old GIF at once. The next paint loads the new one, whose first
    // delay of 3 hundredths gives 30 ms.
    player.gif->SetAttribute(L"bkimage", L"two.gif");
    EXPECT_FALSE(player.gif->IsPlaying());
    EXPECT_FALSE(player.gif->IsLoaded());
    EXPECT_EQ(0u, player.gif->GetCurrentFrame());
    EXPECT_EQ(0x00FF00u, player.Paint());
    EXPECT_EQ(2u, player.gif->GetFrameCount());
    EXPECT_EQ(30u, player.gif->GetTimerPeriod());
    // With autoplay off the file still loads on paint, but playing never starts.
    player.gif->SetAttribute(L"autoplay", L"false");
    player.gif->SetAttribute(L"bkimage", L"three.gif");
    player.Paint();
    EXPECT_TRUE(player.gif->IsLoaded());
    EXPECT_FALSE(player.gif->IsPlaying()) << "autoplay off";
}

// What cannot be loaded is a failed load: no image, no timer. The bound on
// frames times size refuses 17 frames of 2000x2000 and takes 15 (the first
// frame covers the whole image, the others one pixel, to keep the file
// small).
TEST(CGifAnimUITest, FailedLoads) {
    GifFolder folder;
    // Covers a missing file, bytes that aren't a GIF, a valid header with no frames, and both
    // sizes from MakeLongGif.
    folder.Write(L"text.gif", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f'});
    Bytes noFrames = MakeGif(8, 8, {});
    folder.Write(L"empty.gif", noFrames);
    folder.Write(L"huge.gif", MakeLongGif(17));
    folder.Write(L"large.gif", MakeLongGif(15));
    struct Row {
        const wchar_t* name;
        bool loads;
    };
    const Row rows[] = {{L"missing.gif", false},
                        {L"text.gif", false},
                        {L"empty.gif", false},
                        {L"huge.gif", false},
                        {L"large.gif", true}};
    for (const Row& row : rows) {
        // A fresh player and window per row keeps each row's timer count apart from the others.
        Player player;
        ASSERT_NE(nullptr, player.window.Handle());
        player.gif->SetAttribute(L"bkimage", row.name);
        const std::string label(row.name, row.name + wcslen(row.name));
        const DWORD drawn = player.Paint();
        if (!row.loads) {
            EXPECT_EQ(0xFFFFFFu, drawn) << label << ": nothing drawn";
        }
        EXPECT_EQ(row.loads, player.gif->IsLoaded()) << label;
        EXPECT_EQ(row.loads, player.gif->IsPlaying());
        // KillControlTimers reports how many timers were running: one for a loaded GIF, none
        // otherwise.
        EXPECT_EQ(row.loads ? 1 : 0, control_test::KillControlTimers(player.window.Handle()));
    }
}

// Damaged GIFs through the control's loading and painting under the
// system's GDI+: none may fault (the fault guard ends the program), and a
// load either plays within bounds or fails.
TEST(CGifAnimUITest, DamagedGifsLoadOrFail) {
    GifFolder folder;
    const Bytes seed = MakeGif(16, 16, kThreeFrames);
    Player player;
    ASSERT_NE(nullptr, player.window.Handle());
    // A fixed seed makes every run mutate the same way, so a failure repeats.
    damaged_input::CMutator mutator(20261215);
    int loaded = 0;
    const int runs = 400;
    for (int run = 0; run < runs; ++run) {
        // Alternating between two names means every run sets a bkimage different from the one
        // before.
        const std::wstring name = run % 2 == 0 ? L"even.gif" : L"odd.gif";
        folder.Write(name, mutator.Mutate(seed));
        player.gif->SetAttribute(L"bkimage", name.c_str());
        player.Paint();
        if (!player.gif->IsLoaded())
            continue;
        ++loaded;
        EXPECT_GE(player.gif->GetFrameCount(), 1u);
        // Four ticks per loaded file check that the frame index stays below the count as playback
        // wraps.
        for (int tick = 0; tick < 4; ++tick) {
            control_test::SendTimer(player.gif, CGifAnimUI::kTimerId);
            EXPECT_LT(player.gif->GetCurrentFrame(), player.gif->GetFrameCount());
            UINT period = player.gif->GetTimerPeriod();
            // Accepts 0, or a delay of 1 to 65535 hundredths, which is 10 ms up to 655350 ms.
            EXPECT_TRUE(period == 0 || (period >= 10 && period <= 655350)) << period;
            player.Paint();
        }
    }
    // At least 11 of the 400 runs, more than 400 / 40 = 10, must still load.
    EXPECT_GT(loaded, runs / 40) << "enough damage leaves a GIF that still loads";
}
