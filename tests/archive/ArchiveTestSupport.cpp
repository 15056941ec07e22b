/*
 * Helpers shared by the archive tests: fixtures are found beside the test executable, and a
 * progress callback records each percent and can stop or throw. Two folder trees are compared
 * first by their sorted entry lists, then entry by entry by attributes, write time and bytes.
 */
#include "ArchiveTestSupport.h"

#include <algorithm>
#include <stdexcept>

namespace archive_test {

std::wstring ProgramFolder() {
    std::vector<wchar_t> buffer(32768);
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), length);
    // find_last_of + 1 keeps the trailing separator; with none, npos + 1 wraps to 0 and the result
    // is empty.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring FixturePath(const std::wstring& name) {
    return ProgramFolder() + L"archive-fixtures\\" + name;
}

std::wstring CopyFixture(const std::wstring& name, const test_scratch::ScratchFolder& scratch) {
    std::wstring target = scratch.File(name);
    // FALSE lets the copy overwrite an earlier one; the target path is returned whether or not the
    // copy succeeded.
    CopyFileW(FixturePath(name).c_str(), target.c_str(), FALSE);
    return target;
}

bool ProgressRecorder::Callback(float percent, void* user) {
    auto* self = static_cast<ProgressRecorder*>(user);
    // The percent is recorded before any throw or stop, so percents already counts the current
    // call, and a throw wins over a stop at the same call.
    self->percents.push_back(percent);
    if (self->throwAtCall != 0 && self->percents.size() == self->throwAtCall)
        throw std::runtime_error("progress callback failure");
    // The default of 1000 is above the 0 to 100 percents the tests expect, so only a test that
    // lowers it stops this way.
    if (percent > self->stopAbovePercent)
        return false;
    return !(self->stopAtCall != 0 && self->percents.size() == self->stopAtCall);
}

namespace {

const DWORD kComparedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

void CollectTree(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>& entries) {
    WIN32_FIND_DATAW entry = {};
    // root must end in a separator, since relative and the wildcard are appended straight to it.
    HANDLE find = FindFirstFileW((root + relative + L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The trailing backslash marks a folder, which CompareTrees uses to skip time and
            // content checks; the folder's own entries follow with it as their prefix.
            entries.push_back(relative + name + L"\\");
            CollectTree(root, relative + name + L"\\", entries);
        } else {
            entries.push_back(relative + name);
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

} // namespace

std::vector<std::wstring> ListTree(const std::wstring& folder) {
    std::vector<std::wstring> entries;
    CollectTree(folder, L"", entries);
    // Sorting makes the list independent of the order FindNextFileW gives, so two trees compare
    // with ==.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::wstring CompareTrees(const std::wstring& expected, const std::wstring& actual) {
    std::wstring differences;
    std::vector<std::wstring> want = ListTree(expected);
    std::vector<std::wstring> got = ListTree(actual);
    if (want != got) {
        differences += L"entries differ: expected";
        for (const auto& name : want)
            differences += L" [" + name + L"]";
        differences += L", actual";
        for (const auto& name : got)
            differences += L" [" + name + L"]";
        differences += L"\n";
        // Differing names end the comparison here, since the per-entry checks need each path to
        // exist in both trees.
        return differences;
    }
    for (const std::wstring& name : want) {
        WIN32_FILE_ATTRIBUTE_DATA a = {}, b = {};
        GetFileAttributesExW((expected + name).c_str(), GetFileExInfoStandard, &a);
        GetFileAttributesExW((actual + name).c_str(), GetFileExInfoStandard, &b);
        if ((a.dwFileAttributes & kComparedAttributes) != (b.dwFileAttributes & kComparedAttributes))
            differences += name + L": attributes differ\n";
        if (name.back() == L'\\')
            continue;
        if (CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) != 0)
            differences += name + L": modification time differs\n";
        if (test_scratch::ReadBytes(expected + name) != test_scratch::ReadBytes(actual + name))
            differences += name + L": content differs\n";
    }
    return differences;
}

std::string Narrow(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // size counts the terminator: "ab" gives 3 and a result of 2 characters, while an empty text
    // gives 1 and skips the second call.
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    return result;
}

} // namespace archive_test
