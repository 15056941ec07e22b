// Where a running process's memory goes, as Windows (here Wine) sees its
// address space: committed private memory by allocation (the largest ones
// and the rest in size classes; a decoded image is one allocation of about
// width x height x 4 bytes; a thread's stack, committed whole under Wine, is
// told by its pages written only at the top), images (the exe and DLLs) by module with their
// writable part, and mapped files. Sizes in KiB.
//   memory_map EXE_NAME [TOP]     the first process of that executable name
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

// Per-image totals, keyed by the module's base file name, so two images with the same file name
// from different folders add into one entry; writable is always a part of committed.
struct Module {
    SIZE_T committed = 0;
    SIZE_T writable = 0;
};

// Only these four flags are tested, so copy-on-write pages count as writable, and modifier bits
// such as PAGE_GUARD neither add nor remove a match.
bool Writable(DWORD protect) {
    return (protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) !=
           0;
}

// Keeps the text after the last backslash or slash, so "C:\dir\a.dll" gives "a.dll"; a path with
// neither comes back whole.
std::wstring BaseName(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Truncates: 1023 bytes print as 0 KiB, 5000 as 4.
unsigned long long KiB(SIZE_T bytes) {
    return static_cast<unsigned long long>(bytes / 1024);
}

// Returns 0 both when no snapshot can be taken and when no name matches, and main reports either
// case as no such process.
DWORD FindProcess(const std::wstring& exeName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    DWORD found = 0;
    // The loop ends once found is non-zero, so the first case-insensitive match in snapshot order
    // wins.
    for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, exeName.c_str()) == 0)
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// touched counts whole pages holding any non-zero byte; kind is a suffix for the printed line,
// empty when nothing is recognised.
struct Contents {
    SIZE_T touched = 0;
    const char* kind = "";
};

// What an allocation looks like from its pages: Wine commits a thread's whole
// stack, of which only the top is ever written; its heaps start with a
// signature. Anything else (pixels, buffers) is left unnamed.
Contents Look(HANDLE process, void* base, SIZE_T size) {
    constexpr SIZE_T kPage = 4096;
    Contents contents;
    std::vector<unsigned char> page(kPage);
    // Starting at size keeps lowest past every offset until a written page lowers it.
    SIZE_T lowest = size;
    bool heap = false;
    // Only whole pages are read, so a trailing part smaller than 4096 bytes is never looked at;
    // unreadable pages are skipped and count as untouched.
    for (SIZE_T offset = 0; offset + kPage <= size; offset += kPage) {
        SIZE_T read = 0;
        if (!ReadProcessMemory(process, static_cast<char*>(base) + offset, page.data(), kPage, &read) ||
            read != kPage)
            continue;
        // The signature is looked for only on the first page, 16 bytes in; if that page cannot be
        // read, heap stays false.
        if (offset == 0) {
            static const unsigned char kHeapSignature[] = {0xee, 0xff, 0xee, 0xff};
            heap = std::equal(std::begin(kHeapSignature), std::end(kHeapSignature), page.begin() + 16);
        }
        if (std::any_of(page.begin(), page.end(), [](unsigned char byte) { return byte != 0; })) {
            contents.touched += kPage;
            lowest = std::min(lowest, offset);
        }
    }
    // A heap wins over the stack test. For a 1 MiB allocation, size - size/4 is 768 KiB: a lowest
    // written page at 900 KiB names it a stack, one at 512 KiB leaves it unnamed.
    if (heap)
        contents.kind = ", a heap";
    else if (contents.touched != 0 && lowest >= size - size / 4)
        contents.kind = ", used only at its top: a thread's stack";
    return contents;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: memory_map EXE_NAME [TOP]\n");
        return 2;
    }
    // Base 0 accepts "0x10" as well as "16"; text that is not a number gives 0, and every list
    // below then prints no entries.
    size_t top = argc > 2 ? std::wcstoul(argv[2], nullptr, 0) : 8;
    DWORD pid = FindProcess(argv[1]);
    if (pid == 0) {
        std::fprintf(stderr, "memory_map: no process %ls\n", argv[1]);
        return 1;
    }
    // VirtualQueryEx and GetMappedFileNameW need the query right, and the reads in Look need
    // PROCESS_VM_READ.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr) {
        std::fprintf(stderr, "memory_map: cannot open process %lu: error %lu\n", pid, GetLastError());
        return 1;
    }
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    // PagefileUsage is printed only when PrivateUsage reads zero.
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof(counters)))
        std::printf("private bytes (PagefileUsage, as the driver reads it): %llu KiB\n",
                    KiB(counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage));
    // Keying by AllocationBase sums the regions of one allocation that differ in protection or
    // state into a single entry.
    std::map<void*, SIZE_T> privateByAllocation;
    std::map<std::wstring, Module> images;
    std::map<std::wstring, SIZE_T> mapped;
    MEMORY_BASIC_INFORMATION region = {};
    auto* at = static_cast<char*>(nullptr);
    // The walk starts at address zero and ends when VirtualQueryEx fills less than a whole record,
    // as past the last region.
    while (VirtualQueryEx(process, at, &region, sizeof(region)) == sizeof(region)) {
        // Reserved and free regions are passed over; only committed memory is counted.
        if (region.State == MEM_COMMIT) {
            if (region.Type == MEM_PRIVATE) {
                privateByAllocation[region.AllocationBase] += region.RegionSize;
            } else {
                wchar_t path[MAX_PATH] = {};
                // Regions with no file name behind them are pooled under "(unnamed)".
                std::wstring name = GetMappedFileNameW(process, region.BaseAddress, path, MAX_PATH) != 0
                                        ? BaseName(path)
                                        : L"(unnamed)";
                if (region.Type == MEM_IMAGE) {
                    Module& module = images[name];
                    module.committed += region.RegionSize;
                    if (Writable(region.Protect))
                        module.writable += region.RegionSize;
                } else {
                    mapped[name] += region.RegionSize;
                }
            }
        }
        // Stops the walk if the next address wraps round or does not move forward, which would
        // otherwise loop for ever.
        char* next = static_cast<char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at)
            break;
        at = next;
    }

    std::vector<std::pair<SIZE_T, void*>> allocations;
    SIZE_T privateTotal = 0;
    for (const auto& entry : privateByAllocation) {
        allocations.emplace_back(entry.second, entry.first);
        privateTotal += entry.second;
    }
    // Sorting through reverse iterators puts the largest allocations first; equal sizes go by
    // higher address first.
    std::sort(allocations.rbegin(), allocations.rend());
    std::printf("private committed: %llu KiB in %zu allocations\n", KiB(privateTotal), allocations.size());
    for (size_t i = 0; i < allocations.size() && i < top; ++i) {
        const Contents contents = Look(process, allocations[i].second, allocations[i].first);
        std::printf("  allocation at %p: %llu KiB, %llu KiB of it not zero%s\n", allocations[i].second,
                    KiB(allocations[i].first), KiB(contents.touched), contents.kind);
    }
    // Only the calls to Look needed the process; everything after works on the collected maps.
    CloseHandle(process);
    // Each class holds sizes at least its bound and below the previous one, so 300 KiB falls in
    // "256 KiB-1 MiB", and the closing 0 takes everything under 64 KiB. Every allocation is
    // classed, not only the top ones.
    const SIZE_T classes[] = {16u << 20, 4u << 20, 1u << 20, 256u << 10, 64u << 10, 0};
    const char* labels[] = {">= 16 MiB", "4-16 MiB", "1-4 MiB", "256 KiB-1 MiB", "64-256 KiB", "< 64 KiB"};
    for (size_t c = 0; c < sizeof(classes) / sizeof(classes[0]); ++c) {
        SIZE_T sum = 0, count = 0;
        for (const auto& allocation : allocations) {
            bool inClass = allocation.first >= classes[c] && (c == 0 || allocation.first < classes[c - 1]);
            if (inClass) {
                sum += allocation.first;
                ++count;
            }
        }
        if (count != 0)
            std::printf("  allocations of %s: %zu, %llu KiB\n", labels[c], static_cast<size_t>(count),
                        KiB(sum));
    }

    std::vector<std::pair<SIZE_T, std::wstring>> byWritable;
    SIZE_T imageTotal = 0, imageWritable = 0;
    for (const auto& entry : images) {
        byWritable.emplace_back(entry.second.writable, entry.first);
        imageTotal += entry.second.committed;
        imageWritable += entry.second.writable;
    }
    // Modules are ranked by their writable bytes, not by their committed total.
    std::sort(byWritable.rbegin(), byWritable.rend());
    std::printf("images (exe and DLLs): %llu KiB in %zu modules, %llu KiB writable\n", KiB(imageTotal),
                images.size(), KiB(imageWritable));
    for (size_t i = 0; i < byWritable.size() && i < top; ++i) {
        // The name came from images, so this lookup finds the existing entry and adds none.
        const Module& module = images[byWritable[i].second];
        std::printf("  %ls: %llu KiB, %llu KiB writable\n", byWritable[i].second.c_str(),
                    KiB(module.committed), KiB(module.writable));
    }
    std::vector<std::pair<SIZE_T, std::wstring>> files;
    for (const auto& entry : mapped)
        files.emplace_back(entry.second, entry.first);
    // Largest mapped files first, with equal sizes in reverse name order.
    std::sort(files.rbegin(), files.rend());
    std::printf("mapped files: %zu\n", files.size());
    for (size_t i = 0; i < files.size() && i < top; ++i)
        std::printf("  %ls: %llu KiB\n", files[i].second.c_str(), KiB(files[i].first));
    return 0;
}
