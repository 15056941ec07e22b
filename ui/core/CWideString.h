#pragma once

#include <cstdarg>

namespace SkinUI {

// UTF-16 text with an inline buffer: texts of up to 62 characters never touch
// the heap. No length is stored; it is counted whenever it is needed.
class CWideString {
public:
    static constexpr int kInlineUnits = 64;
    static constexpr int kMaxInlineLength = 62;
    // FormatFixed's buffer, terminator included.
    static constexpr int kFixedFormatUnits = 64;

    CWideString();
    CWideString(const wchar_t* text, int length = -1);
    CWideString(wchar_t ch);
    CWideString(const CWideString& other);
    ~CWideString();

    CWideString& operator=(const CWideString& other);
    CWideString& operator=(const wchar_t* text);
    CWideString& operator=(wchar_t ch);

    // Copies at most length characters (all of them when length is negative),
    // stopping early at the text's terminator.
    void Assign(const wchar_t* text, int length = -1);
    void Append(const wchar_t* text);

    CWideString& operator+=(const CWideString& other);
    CWideString& operator+=(const wchar_t* text);
    CWideString& operator+=(wchar_t ch);
    CWideString operator+(const CWideString& other) const;
    CWideString operator+(const wchar_t* text) const;

    bool operator==(const wchar_t* text) const;
    bool operator!=(const wchar_t* text) const;
    bool operator<(const wchar_t* text) const;
    int CompareNoCase(const wchar_t* text) const;

    wchar_t GetAt(int index) const { return text_[index]; }
    int GetLength() const;
    bool IsEmpty() const { return text_[0] == L'\0'; }
    // Valid until the string next changes.
    const wchar_t* GetData() const { return text_; }

    void Clear();
    void MakeLower();

    int Find(const wchar_t* text, int start = 0) const;
    int Find(wchar_t ch, int start = 0) const;
    int ReverseFind(wchar_t ch) const;

    CWideString Left(int count) const;
    CWideString Mid(int start, int count = -1) const;
    CWideString Right(int count) const;

    int Replace(const wchar_t* from, const wchar_t* to);

    // Windows wide printf conventions: %s takes a wide text.
    int Format(const wchar_t* format, ...);
    // At most 63 characters; a longer result is cut there and gives -1.
    int FormatFixed(const wchar_t* format, ...);

private:
    // Stores length characters of text by the inline/heap rule; text may
    // point into this string's own storage.
    void Store(const wchar_t* text, int length);
    void FreeHeap();

    wchar_t* text_;
    wchar_t buffer_[kInlineUnits];
};

} // namespace SkinUI
