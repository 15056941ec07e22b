// Opens a skin zip the way the launcher does (held in memory, kept open) and
// parses every layout in it through the skin loader:
//   skin_bench.exe SKIN_ZIP
// Prints "layouts N elements E bytes B seconds S" on standard output, S
// counting from handing the zip to the framework to the last layout parsed.

#include "CPaintManagerUI.h"
#include "CXmlDocument.h"
#include "CZipReader.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace SkinUI;

namespace {

// Counts every node reachable from node through child and sibling links, so the root's own
// siblings are counted too. An explicit stack replaces recursion, so deep or long layouts cannot
// overflow the call stack. An invalid start node gives 0. GetAttributeCount is called on each node
// and its result discarded, so the walk touches every node's attributes.
unsigned long CountElements(CXmlNode node) {
    unsigned long count = 0;
    std::vector<CXmlNode> pending;
    if (node.IsValid())
        pending.push_back(node);
    while (!pending.empty()) {
        CXmlNode next = pending.back();
        pending.pop_back();
        ++count;
        next.GetAttributeCount();
        if (next.GetSibling().IsValid())
            pending.push_back(next.GetSibling());
        if (next.GetChild().IsValid())
            pending.push_back(next.GetChild());
    }
    return count;
}

// Matches a case-insensitive ".xml" suffix with at least one character before it; the name ".xml"
// alone is rejected.
bool IsLayout(const wchar_t* name) {
    const size_t length = wcslen(name);
    return length > 4 && _wcsicmp(name + length - 4, L".xml") == 0;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2) {
        std::fprintf(stderr, "usage: skin_bench.exe SKIN_ZIP\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // Static storage keeps the bytes alive until the program ends, since SetResourceZip is given a
    // pointer into them.
    static const std::vector<char> zip((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    // A missing or unreadable file also reads as empty.
    if (zip.empty()) {
        std::fprintf(stderr, "cannot read the zip\n");
        return 1;
    }

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    // Timing starts before the zip is handed to the framework, so opening the zip is counted.
    QueryPerformanceCounter(&start);
    CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size()));
    HZIP handle = CPaintManagerUI::GetResourceZipHandle();
    TZipEntryInfo info{};
    // Asking for entry -1 puts the number of entries in info.index, which serves as the loop bound
    // below.
    if (!handle || handle->reader->GetEntryInfo(-1, &info) != kZipSuccess) {
        std::fprintf(stderr, "cannot open the zip\n");
        return 1;
    }
    const int entries = info.index;
    unsigned long layouts = 0, elements = 0;
    unsigned long long bytes = 0;
    for (int i = 0; i < entries; ++i) {
        if (handle->reader->GetEntryInfo(i, &info) != kZipSuccess || !IsLayout(info.name))
            continue;
        CXmlDocument document;
        // The entry name is passed as the file name. A layout that fails to parse ends the run
        // with exit 1 and no result line.
        if (!document.LoadFromFile(info.name)) {
            std::fprintf(stderr, "%ls: %ls\n", info.name, document.GetErrorText());
            return 1;
        }
        ++layouts;
        // Uncompressed sizes are summed, so bytes is the volume of XML text parsed.
        bytes += info.uncompressedSize;
        elements += CountElements(document.GetRoot());
    }
    QueryPerformanceCounter(&end);
    const double seconds =
        static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("layouts %lu elements %lu bytes %llu seconds %.4f\n", layouts, elements, bytes, seconds);
    LocalFree(argv);
    return 0;
}
