#pragma once

#include <initializer_list>
#include <vector>

namespace SkinUI {

class CControlUI;

// One layout attribute a control class understands: its name and what a
// value does to a control of that class. The setter is typed for the class
// that declares the row, so a row reads as plain code of that class.
struct TAttribute {
    // The name matches only as written (lower case); others ignore case.
    static constexpr unsigned kExactCase = 0x1;
    // After this row, the base classes handle the same name as well.
    static constexpr unsigned kAlsoBase = 0x2;

    template <class T>
    TAttribute(const wchar_t* attributeName, void (*set)(T&, const wchar_t*), unsigned rowFlags = 0)
        : name(attributeName), flags(rowFlags), setter_(reinterpret_cast<void (*)()>(set)),
          invoke_(&Invoke<T>) {}

    void Apply(CControlUI& control, const wchar_t* value) const { invoke_(setter_, control, value); }

    const wchar_t* name;
    unsigned flags;

private:
    // Function pointers convert to another function pointer type and back
    // unchanged: the setter is called only through its own type.
    template <class T> static void Invoke(void (*setter)(), CControlUI& control, const wchar_t* value) {
        reinterpret_cast<void (*)(T&, const wchar_t*)>(setter)(static_cast<T&>(control), value);
    }

    void (*setter_)();
    void (*invoke_)(void (*)(), CControlUI&, const wchar_t*);
};

// The attributes of one control class: its own rows, looked up by name in a
// hash table, on top of its base class's table. Built once per class.
class CAttributeTable {
public:
    CAttributeTable(const CAttributeTable* base, std::initializer_list<TAttribute> rows);
    CAttributeTable(const CAttributeTable&) = delete;
    CAttributeTable& operator=(const CAttributeTable&) = delete;

    // The name's key, the same for every spelling that differs only in case.
    static unsigned Hash(const wchar_t* name);
    // The row of this class's own that takes the name, or null.
    const TAttribute* FindOwn(const wchar_t* name, unsigned hash) const;
    // The row of this class or its nearest base that takes the name, or null.
    const TAttribute* Find(const wchar_t* name) const;
    const CAttributeTable* GetBase() const { return base_; }
    // This class's own attributes, in the order written.
    const std::vector<TAttribute>& GetRows() const { return rows_; }

private:
    const CAttributeTable* base_;
    std::vector<TAttribute> rows_;
    // Open addressing: row index + 1, or 0 for an empty slot.
    std::vector<unsigned short> slots_;
};

} // namespace SkinUI
