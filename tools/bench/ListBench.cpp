// The list of 10,000 rows, timed in a real window:
//   list_bench ROWS RUNS
// builds a list of ROWS text rows, lays it out, paints the window, pages
// down and paints again, and selects the last row and paints, RUNS times;
// prints the median milliseconds of each step:
//   "build layout paint scroll_paint select_paint floor_paint"
// The floor is the same visible rows drawn directly with FillRect and
// DrawText into the same window. A second line times a tree of ROWS nodes
// (one root, its children each holding up to 100 leaves): building it,
// laying it out and painting, folding the root and painting, unfolding it
// and painting:
//   "build layout_paint collapse_paint expand_paint"
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CListElementUI.h"
#include "CListUI.h"
#include "COptionUI.h"
#include "CPaintManagerUI.h"
#include "CTreeViewUI.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 600;
constexpr int kRowHeight = 24;

double Milliseconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

SkinUI::CPaintManagerUI* g_manager = nullptr;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (g_manager != nullptr && g_manager->MessageHandler(message, wParam, lParam, result))
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Paints what is invalid now, as the window would on its next WM_PAINT.
double PaintNow(HWND window) {
    double start = Milliseconds();
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    GdiFlush();
    return Milliseconds() - start;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: list_bench ROWS RUNS\n");
        return 2;
    }
    const int rows = std::atoi(argv[1]);
    const int runs = std::max(1, std::atoi(argv[2]));
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ListBench";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, L"ListBench", L"list", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);

    std::vector<double> build, layout, paint, scroll, select, floor;
    for (int run = 0; run < runs; ++run) {
        SkinUI::CPaintManagerUI manager;
        manager.Init(window);
        g_manager = &manager;
        double start = Milliseconds();
        auto* list = new SkinUI::CListUI;
        list->SetAttribute(L"header", L"hidden");
        list->SetAttribute(L"vscrollbar", L"true");
        list->SetAttribute(L"itemaltbk", L"true");
        list->SetAttribute(L"itembkcolor", L"#FFF4F4F4");
        manager.AttachRoot(list);
        for (int i = 0; i < rows; ++i) {
            auto* row = new SkinUI::CListLabelElementUI;
            row->SetText((L"Row number " + std::to_wstring(i)).c_str());
            row->SetFixedHeight(kRowHeight);
            list->Add(row);
        }
        build.push_back(Milliseconds() - start);

        start = Milliseconds();
        list->SetPos(RECT{0, 0, kWidth, kHeight});
        layout.push_back(Milliseconds() - start);

        paint.push_back(PaintNow(window));
        start = Milliseconds();
        list->PageDown();
        scroll.push_back(Milliseconds() - start + PaintNow(window));
        start = Milliseconds();
        list->SelectItem(rows - 1);
        select.push_back(Milliseconds() - start + PaintNow(window));

        // The floor: the visible rows drawn straight into the window.
        start = Milliseconds();
        HDC dc = GetDC(window);
        HFONT old = static_cast<HFONT>(SelectObject(dc, manager.GetFont(-1)));
        SetBkMode(dc, TRANSPARENT);
        HBRUSH light = CreateSolidBrush(RGB(0xF4, 0xF4, 0xF4));
        for (int i = 0; i * kRowHeight < kHeight; ++i) {
            RECT rc = {0, i * kRowHeight, kWidth, (i + 1) * kRowHeight};
            FillRect(dc, &rc, i % 2 == 0 ? light : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            std::wstring text = L"Row number " + std::to_wstring(i);
            DrawTextW(dc, text.c_str(), -1, &rc, DT_VCENTER | DT_SINGLELINE);
        }
        GdiFlush();
        DeleteObject(light);
        SelectObject(dc, old);
        ReleaseDC(window, dc);
        floor.push_back(Milliseconds() - start);

        manager.AttachRoot(nullptr);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        g_manager = nullptr;
    }
    std::printf("%.2f %.2f %.2f %.2f %.2f %.3f\n", Median(build), Median(layout), Median(paint),
                Median(scroll), Median(select), Median(floor));

    std::vector<double> treeBuild, treeLayout, collapse, expand;
    for (int run = 0; run < runs; ++run) {
        SkinUI::CPaintManagerUI manager;
        manager.Init(window);
        g_manager = &manager;
        double start = Milliseconds();
        auto* tree = new SkinUI::CTreeViewUI;
        tree->SetAttribute(L"vscrollbar", L"true");
        manager.AttachRoot(tree);
        auto* root = new SkinUI::CTreeNodeUI;
        root->SetAttribute(L"text", L"root");
        tree->AddNode(root);
        SkinUI::CTreeNodeUI* branch = nullptr;
        for (int i = 1; i < rows; ++i) {
            auto* node = new SkinUI::CTreeNodeUI;
            node->SetAttribute(L"text", (L"Node " + std::to_wstring(i)).c_str());
            if (branch == nullptr || branch->GetChildCount() == 100) {
                root->Add(node);
                branch = node;
            } else {
                branch->Add(node);
            }
        }
        treeBuild.push_back(Milliseconds() - start);
        start = Milliseconds();
        tree->SetPos(RECT{0, 0, kWidth, kHeight});
        treeLayout.push_back(Milliseconds() - start + PaintNow(window));
        start = Milliseconds();
        root->GetFolderButton()->Select(true);
        collapse.push_back(Milliseconds() - start + PaintNow(window));
        start = Milliseconds();
        root->GetFolderButton()->Select(false);
        expand.push_back(Milliseconds() - start + PaintNow(window));
        manager.AttachRoot(nullptr);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        g_manager = nullptr;
    }
    DestroyWindow(window);
    std::printf("%.2f %.2f %.2f %.2f\n", Median(treeBuild), Median(treeLayout), Median(collapse),
                Median(expand));
    return 0;
}
