#pragma once

#include "ArchiveApi.h"
#include "TestScratch.h"

#include <windows.h>

#include <string>
#include <vector>

namespace archive_test {

// The test executable's folder, ending in a backslash.
std::wstring ProgramFolder();
// A file made by make-fixtures.sh.
std::wstring FixturePath(const std::wstring& name);

// Copies a fixture into the scratch folder, so a test may change it.
std::wstring CopyFixture(const std::wstring& name, const test_scratch::ScratchFolder& scratch);

// Records every percent reported; can ask to stop, or throw, at a given call
// (counted from 1; 0 never), or stop at the first percent above a threshold.
struct ProgressRecorder {
    std::vector<float> percents;
    size_t stopAtCall = 0;
    size_t throwAtCall = 0;
    float stopAbovePercent = 1000.0f;

    static bool Callback(float percent, void* user);
};

// Differences between two folder trees as text, one line each; empty when
// they match in names, kinds, contents, file modification times and the
// read-only, hidden and system attributes.
std::wstring CompareTrees(const std::wstring& expected, const std::wstring& actual);

// Relative paths of every entry below the folder, folders with a trailing "\".
std::vector<std::wstring> ListTree(const std::wstring& folder);

std::string Narrow(const std::wstring& text);

} // namespace archive_test
