/*
 * Each entry point is looked up once per process, on the first call of its getter, and the address
 * is cached in a function-local static. Every call then passes that address through Resolve, which
 * returns the test replacement instead whenever one is active for that entry. Replace and Restore
 * write the shared per-entry table, so a replacement also covers entries whose look-up found
 * nothing.
 */
#include "CSystemEntryPoints.h"

namespace SkinUI {

namespace {

// active tells "replaced with null", which simulates a missing function, apart from "not
// replaced", which also has a null function.
struct TReplacement {
    bool active = false;
    FARPROC function = nullptr;
};

// Indexed by EEntry; every slot starts inactive.
TReplacement g_replacements[CSystemEntryPoints::kEntryCount];

template <typename Fn> Fn Resolve(CSystemEntryPoints::EEntry entry, FARPROC found) {
    const TReplacement& replacement = g_replacements[entry];
    return reinterpret_cast<Fn>(replacement.active ? replacement.function : found);
}

// Only finds a user32 already in the process, never loads it; null when it is absent or lacks the
// name.
FARPROC FromUser32(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 != nullptr ? GetProcAddress(user32, name) : nullptr;
}

// The first paint manager loads msimg32 for the life of the process; a look-up
// before that loads it the same way, from the system folder only.
FARPROC FromMsimg32(const char* name) {
    HMODULE msimg32 = GetModuleHandleW(L"msimg32.dll");
    if (msimg32 == nullptr)
        msimg32 = LoadLibraryExW(L"msimg32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return msimg32 != nullptr ? GetProcAddress(msimg32, name) : nullptr;
}

} // namespace

CSystemEntryPoints::UpdateLayeredWindowFn CSystemEntryPoints::UpdateLayeredWindow() {
    // Runs FromUser32 only on the first call; later Replace calls still take effect because
    // Resolve reads the table each time.
    static const FARPROC found = FromUser32("UpdateLayeredWindow");
    return Resolve<UpdateLayeredWindowFn>(kUpdateLayeredWindow, found);
}

CSystemEntryPoints::UpdateLayeredWindowIndirectFn CSystemEntryPoints::UpdateLayeredWindowIndirect() {
    static const FARPROC found = FromUser32("UpdateLayeredWindowIndirect");
    return Resolve<UpdateLayeredWindowIndirectFn>(kUpdateLayeredWindowIndirect, found);
}

CSystemEntryPoints::SetLayeredWindowAttributesFn CSystemEntryPoints::SetLayeredWindowAttributes() {
    static const FARPROC found = FromUser32("SetLayeredWindowAttributes");
    return Resolve<SetLayeredWindowAttributesFn>(kSetLayeredWindowAttributes, found);
}

CSystemEntryPoints::AlphaBlendFn CSystemEntryPoints::AlphaBlend() {
    static const FARPROC found = FromMsimg32("AlphaBlend");
    return Resolve<AlphaBlendFn>(kAlphaBlend, found);
}

CSystemEntryPoints::GradientFillFn CSystemEntryPoints::GradientFill() {
    static const FARPROC found = FromMsimg32("GradientFill");
    return Resolve<GradientFillFn>(kGradientFill, found);
}

// A null function makes the look-up report the entry as missing until Restore.
void CSystemEntryPoints::Replace(EEntry entry, FARPROC function) {
    g_replacements[entry] = {true, function};
}

void CSystemEntryPoints::Restore(EEntry entry) {
    g_replacements[entry] = {};
}

} // namespace SkinUI
