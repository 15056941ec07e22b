/*
 * Gives each control class a table of its attribute rows, built once and found by name through
 * open-addressed hashing with ASCII case folding. Find first asks a class's own rows, then the
 * tables of its base classes in turn. The constructor keeps only the first row for each
 * case-folded name, which lets FindOwn stop at the first match.
 */
#include "CAttributeTable.h"

#include <cwchar>

namespace SkinUI {

namespace {

// Attribute names are ASCII; case folds the way the layouts have always
// compared them.
wchar_t Fold(wchar_t c) {
    // Only ASCII A–Z fold. Other letters must match exactly.
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool SameIgnoringCase(const wchar_t* a, const wchar_t* b) {
    // The loop runs while the folded characters agree. If both texts reach the terminator
    // together, the names are equal.
    for (; Fold(*a) == Fold(*b); ++a, ++b) {
        if (*a == L'\0')
            return true;
    }
    return false;
}

bool Matches(const TAttribute& row, const wchar_t* name) {
    // A kExactCase row accepts only its own spelling; "UserToolTip" does not match "usertooltip".
    if ((row.flags & TAttribute::kExactCase) != 0)
        return std::wcscmp(row.name, name) == 0;
    return SameIgnoringCase(row.name, name);
}

} // namespace

CAttributeTable::CAttributeTable(const CAttributeTable* base, std::initializer_list<TAttribute> rows)
    : base_(base), rows_(rows) {
    // The slot count is a power of two and at least twice the row count, so the table is at most
    // half full and every probe reaches an empty slot. For example, 20 rows give 16, then 32, then
    // 64 slots.
    size_t size = 16;
    while (size < rows_.size() * 2)
        size *= 2;
    slots_.assign(size, 0);
    for (size_t i = 0; i < rows_.size(); ++i) {
        // A name written twice keeps its first row, as a chain of tests did.
        size_t slot = Hash(rows_[i].name) & (size - 1);
        bool taken = false;
        // The probe walks the whole chain even after finding a duplicate, so the loop always ends
        // on an empty slot.
        while (slots_[slot] != 0) {
            if (SameIgnoringCase(rows_[slots_[slot] - 1].name, rows_[i].name))
                taken = true;
            slot = (slot + 1) & (size - 1);
        }
        if (!taken)
            slots_[slot] = static_cast<unsigned short>(i + 1);
    }
}

unsigned CAttributeTable::Hash(const wchar_t* name) {
    // FNV-1a over the folded characters, so "Width" and "width" get the same key.
    unsigned hash = 2166136261u;
    for (; *name != L'\0'; ++name) {
        hash ^= static_cast<unsigned>(Fold(*name));
        hash *= 16777619u;
    }
    return hash;
}

const TAttribute* CAttributeTable::FindOwn(const wchar_t* name, unsigned hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const TAttribute& row = rows_[slots_[slot] - 1];
        // Each case-folded name owns at most one slot, so the first case-insensitive hit decides.
        // If that row is exact-case and the spelling differs, the result is null and probing
        // stops.
        if (SameIgnoringCase(row.name, name))
            return Matches(row, name) ? &row : nullptr;
    }
    return nullptr;
}

const TAttribute* CAttributeTable::Find(const wchar_t* name) const {
    const unsigned hash = Hash(name);
    // The hash is computed once and reused for every base table, since all tables use the same
    // Hash.
    for (const CAttributeTable* table = this; table != nullptr; table = table->base_) {
        const TAttribute* row = table->FindOwn(name, hash);
        if (row != nullptr)
            return row;
    }
    return nullptr;
}

} // namespace SkinUI
