/*
 * Holds UTF-16 text either in the inline buffer_ or in a malloc'd heap block, with text_ pointing
 * at whichever is live. After construction, every change of text_ goes through Store, Append or
 * FreeHeap. As a result, heap text is always longer than 62 characters and anything shorter sits
 * inline. No length or capacity is kept, so GetLength rescans with wcslen and a heap block's size
 * is inferred from the text in it. Search, slicing and Replace read text_ directly and build their
 * results through the constructors or Store.
 */
#include "CWideString.h"

#include <cstdlib>
#include <cstring>
#include <climits>
#include <cwchar>

namespace SkinUI {

namespace {

// Bounded length: never reads past maxLength characters.
int CountUpTo(const wchar_t* text, int maxLength) {
    int length = 0;
    while (length < maxLength && text[length] != L'\0')
        ++length;
    return length;
}

void CopyUnits(wchar_t* destination, const wchar_t* source, int count) {
    // memmove, not memcpy: Store may copy text that lies in this string's own buffer or block, as
    // on self-assignment.
    std::memmove(destination, source, static_cast<size_t>(count) * sizeof(wchar_t));
}

wchar_t* AllocateUnits(size_t units) {
    // A malloc'd block, released only with std::free in FreeHeap, Store and Replace. On null,
    // callers leave the string as it was.
    return static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
}

} // namespace

CWideString::CWideString() : text_(buffer_) {
    buffer_[0] = L'\0';
}

CWideString::CWideString(const wchar_t* text, int length) : text_(buffer_) {
    buffer_[0] = L'\0';
    Assign(text, length);
}

// A L'\0' character gives an empty string, since the length is counted to the first terminator.
CWideString::CWideString(wchar_t ch) : text_(buffer_) {
    buffer_[0] = ch;
    buffer_[1] = L'\0';
}

// Starts inline, then Store moves the copy to the heap only if it exceeds 62 characters.
CWideString::CWideString(const CWideString& other) : text_(buffer_) {
    buffer_[0] = L'\0';
    Store(other.text_, other.GetLength());
}

CWideString::~CWideString() {
    FreeHeap();
}

// Self-assignment goes through Store with the string's own text: an inline text is moved onto
// itself, and a heap text reuses its block because the lengths are equal.
CWideString& CWideString::operator=(const CWideString& other) {
    Store(other.text_, other.GetLength());
    return *this;
}

CWideString& CWideString::operator=(const wchar_t* text) {
    Assign(text, -1);
    return *this;
}

CWideString& CWideString::operator=(wchar_t ch) {
    Store(&ch, 1);
    return *this;
}

void CWideString::FreeHeap() {
    // Only a heap block is freed. buffer_ keeps whatever it held, so callers that stay inline
    // write their own terminator, as Clear does.
    if (text_ != buffer_) {
        std::free(text_);
        text_ = buffer_;
    }
}

void CWideString::Store(const wchar_t* text, int length) {
    // 62 characters plus the terminator fit in the 64-unit buffer. Any text of that size or
    // shorter is moved back inline, even from a heap block.
    if (length <= kMaxInlineLength) {
        // The old heap block may hold the source, so it goes only after the copy.
        wchar_t* old = text_ != buffer_ ? text_ : nullptr;
        CopyUnits(buffer_, text, length);
        buffer_[length] = L'\0';
        text_ = buffer_;
        std::free(old);
        return;
    }
    // A block is sized by the text it holds: one holding at least as much is reused.
    if (text_ != buffer_ && GetLength() >= length) {
        CopyUnits(text_, text, length);
        text_[length] = L'\0';
        return;
    }
    wchar_t* block = AllocateUnits(static_cast<size_t>(length) + 1);
    // On allocation failure the string keeps its old text.
    if (block == nullptr)
        return;
    CopyUnits(block, text, length);
    block[length] = L'\0';
    // The old block is freed only after the copy, since text may point into it.
    FreeHeap();
    text_ = block;
}

void CWideString::Assign(const wchar_t* text, int length) {
    if (text == nullptr) {
        Store(L"", 0);
        return;
    }
    // Sized by what is actually there, so a generous length never costs memory.
    int copied = length < 0 ? static_cast<int>(std::wcslen(text)) : CountUpTo(text, length);
    Store(text, copied);
}

void CWideString::Append(const wchar_t* text) {
    if (text == nullptr)
        return;
    // Both lengths are read before anything is written, so appending the string to itself, as
    // operator+= with *this does, sees the old text.
    int oldLength = GetLength();
    int addLength = static_cast<int>(std::wcslen(text));
    if (addLength == 0)
        return;
    int newLength = oldLength + addLength;
    // Heap text is always longer than 62 characters, so a combined length of 62 or less means the
    // old text is inline.
    if (newLength <= kMaxInlineLength) {
        // Short enough for the inline buffer, so the old text is already there.
        CopyUnits(buffer_ + oldLength, text, addLength);
        buffer_[newLength] = L'\0';
        return;
    }
    // Built in a new block before the old storage goes: the text may live in it.
    wchar_t* block = AllocateUnits(static_cast<size_t>(newLength) + 1);
    if (block == nullptr)
        return;
    CopyUnits(block, text_, oldLength);
    CopyUnits(block + oldLength, text, addLength);
    block[newLength] = L'\0';
    FreeHeap();
    text_ = block;
}

CWideString& CWideString::operator+=(const CWideString& other) {
    Append(other.text_);
    return *this;
}

CWideString& CWideString::operator+=(const wchar_t* text) {
    Append(text);
    return *this;
}

CWideString& CWideString::operator+=(wchar_t ch) {
    const wchar_t text[2] = {ch, L'\0'};
    Append(text);
    return *this;
}

CWideString CWideString::operator+(const CWideString& other) const {
    // Copies first, so *this is unchanged and the result's storage follows the inline/heap rule
    // for the combined length.
    CWideString result(*this);
    result.Append(other.text_);
    return result;
}

CWideString CWideString::operator+(const wchar_t* text) const {
    CWideString result(*this);
    result.Append(text);
    return result;
}

bool CWideString::operator==(const wchar_t* text) const {
    // A null text compares as empty, so an empty string equals nullptr.
    return std::wcscmp(text_, text != nullptr ? text : L"") == 0;
}

bool CWideString::operator!=(const wchar_t* text) const {
    return !(*this == text);
}

// An ordinal comparison by unsigned UTF-16 unit values, ignoring locale. A prefix sorts first:
// L"ab" < L"abc", because the terminator (0) is below L'c'.
bool CWideString::operator<(const wchar_t* text) const {
    if (text == nullptr)
        text = L"";
    const wchar_t* mine = text_;
    while (*mine != L'\0' && *mine == *text) {
        ++mine;
        ++text;
    }
    // The loop stops at the first difference or at this string's end. The cast keeps units above
    // 0x7FFF from sorting as negative where wchar_t is signed.
    return static_cast<unsigned short>(*mine) < static_cast<unsigned short>(*text);
}

int CWideString::CompareNoCase(const wchar_t* text) const {
    // Case-insensitive by the C runtime's rules. It returns a negative, zero or positive value,
    // and null compares as empty.
    return _wcsicmp(text_, text != nullptr ? text : L"");
}

int CWideString::GetLength() const {
    // The text is rescanned on each call, so code that calls GetLength in a loop pays a full scan
    // every time.
    return static_cast<int>(std::wcslen(text_));
}

void CWideString::Clear() {
    FreeHeap();
    buffer_[0] = L'\0';
}

void CWideString::MakeLower() {
    // Lowercases in place. The length stays the same, so the inline/heap split still holds.
    _wcslwr(text_);
}

int CWideString::Find(const wchar_t* text, int start) const {
    if (text == nullptr)
        return -1;
    // Start 0 is always allowed, even on an empty string. Start equal to the length is allowed, so
    // an empty search text is found at the end.
    if (start != 0 && (start < 0 || start > GetLength()))
        return -1;
    // An empty search text is found where the search starts; the runtime's
    // wcsstr does not agree on that everywhere.
    if (text[0] == L'\0')
        return start;
    const wchar_t* hit = std::wcsstr(text_ + start, text);
    return hit != nullptr ? static_cast<int>(hit - text_) : -1;
}

int CWideString::Find(wchar_t ch, int start) const {
    int length = GetLength();
    // Here start must lie before the end. A L'\0' character is never found, because the loop stops
    // before the terminator.
    if (start != 0 && (start < 0 || start >= length))
        return -1;
    for (int i = start; i < length; ++i) {
        if (text_[i] == ch)
            return i;
    }
    return -1;
}

int CWideString::ReverseFind(wchar_t ch) const {
    // Scans back from the last character and gives -1 for an empty string or no match.
    for (int i = GetLength() - 1; i >= 0; --i) {
        if (text_[i] == ch)
            return i;
    }
    return -1;
}

// The count is clamped to [0, length]: Left(10) of "abc" is "abc" and Left(-1) is empty.
CWideString CWideString::Left(int count) const {
    int length = GetLength();
    if (count < 0)
        count = 0;
    if (count > length)
        count = length;
    return CWideString(text_, count);
}

// With "hello", Mid(1, 2) gives "el" and Mid(2) gives "llo". A negative start counts as 0, and a
// start at or past the end gives an empty string.
CWideString CWideString::Mid(int start, int count) const {
    int length = GetLength();
    if (start < 0)
        start = 0;
    if (start >= length)
        return CWideString();
    if (count < 0 || count > length - start)
        count = length - start;
    return CWideString(text_ + start, count);
}

// Right(2) of "hello" is "lo". A count above the length gives the whole text.
CWideString CWideString::Right(int count) const {
    int length = GetLength();
    if (count <= 0)
        return CWideString();
    if (count > length)
        count = length;
    return CWideString(text_ + length - count, count);
}

// Works in two passes: first it counts non-overlapping occurrences from left to right, then it
// builds the result at its exact size. Replacing L"aa" with L"b" in L"aaa" finds one occurrence,
// at 0, giving L"ba" and returning 1.
int CWideString::Replace(const wchar_t* from, const wchar_t* to) {
    if (from == nullptr || to == nullptr || from[0] == L'\0')
        return 0;
    const size_t fromLength = std::wcslen(from);
    const size_t toLength = std::wcslen(to);

    // Searching on in the old text after each occurrence is the same as
    // searching the new text after the inserted replacement.
    int count = 0;
    for (const wchar_t* hit = std::wcsstr(text_, from); hit != nullptr;
         hit = std::wcsstr(hit + fromLength, from))
        ++count;
    if (count == 0)
        return 0;

    const size_t oldLength = std::wcslen(text_);
    // For the example above: 3 - 1 * 2 + 1 * 1 = 2 characters.
    const size_t newLength = oldLength - count * fromLength + count * toLength;
    // Store takes an int length, so a larger result is refused and the string is left unchanged.
    if (newLength > static_cast<size_t>(INT_MAX))
        return 0;
    wchar_t* built = AllocateUnits(newLength + 1);
    if (built == nullptr)
        return 0;
    wchar_t* out = built;
    const wchar_t* rest = text_;
    for (const wchar_t* hit = std::wcsstr(rest, from); hit != nullptr; hit = std::wcsstr(rest, from)) {
        size_t before = static_cast<size_t>(hit - rest);
        std::memcpy(out, rest, before * sizeof(wchar_t));
        out += before;
        std::memcpy(out, to, toLength * sizeof(wchar_t));
        out += toLength;
        rest = hit + fromLength;
    }
    // Copies the tail after the last occurrence together with its terminator.
    std::wcscpy(out, rest);
    // The temporary block is copied by Store so the result still follows the inline/heap rule,
    // then it is freed.
    Store(built, static_cast<int>(newLength));
    std::free(built);
    return count;
}

int CWideString::Format(const wchar_t* format, ...) {
    if (format == nullptr) {
        Clear();
        return -1;
    }
    va_list args;
    va_start(args, format);
    va_list measureArgs;
    va_copy(measureArgs, args);
    // Measuring consumes a va_list, so it works on a copy and args stays fresh for the real
    // formatting.
    int length = _vscwprintf(format, measureArgs);
    va_end(measureArgs);
    if (length < 0) {
        va_end(args);
        Clear();
        return -1;
    }
    wchar_t* buffer = static_cast<wchar_t*>(std::calloc(static_cast<size_t>(length) + 1, sizeof(wchar_t)));
    // On allocation failure the old text is kept and -1 is returned.
    if (buffer == nullptr) {
        va_end(args);
        return -1;
    }
    int written = _vsnwprintf(buffer, static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    // The format, even if it is this string's own text, has been fully read before Store replaces
    // the text.
    Store(buffer, CountUpTo(buffer, length));
    std::free(buffer);
    return written < 0 ? -1 : length;
}

int CWideString::FormatFixed(const wchar_t* format, ...) {
    // The format may be this string's own text, which the result replaces.
    CWideString formatCopy(format);
    wchar_t buffer[kFixedFormatUnits] = {};
    // One unit is held back for the terminator: _vsnwprintf does not terminate a cut result, and
    // the zeroed buffer leaves that last unit L'\0'.
    const int room = kFixedFormatUnits - 1;

    va_list args;
    va_start(args, format);
    int written = _vsnwprintf(buffer, static_cast<size_t>(room), formatCopy.GetData(), args);
    va_end(args);

    Store(buffer, CountUpTo(buffer, room));
    // The cut text is still stored. A negative or oversized written count means the result did not
    // fit, so -1 is returned.
    return (written < 0 || written > room) ? -1 : written;
}

} // namespace SkinUI
