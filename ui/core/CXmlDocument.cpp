/*
 * Parses XML text in place into a flat array of elements. Slot 0 is a sentinel and slot 1 the
 * first top-level element, linked by first-child and next-sibling indexes. The loaders convert the
 * input to a private UTF-16 copy in text_. Parse then terminates names and values inside that copy
 * and decodes the five predefined entities, recording a message through Fail when the text is
 * rejected. CXmlNode is a document pointer plus an element index. It reads the array directly and
 * indexes attributes lazily by walking the text between an element's name and its content. Nodes
 * stay valid while the array grows, but not after Release or a new load.
 */
#include "CXmlDocument.h"

#include "CSkinFileData.h"

#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

namespace SkinUI {

namespace {

// The number of element slots allocated by the first AppendElement.
constexpr uint32_t kFirstElementCapacity = 500;

bool IsWhitespace(wchar_t c) {
    // Treats every control character and the space as whitespace, including tab, CR and LF. 0 is
    // excluded, so skips stop at the terminator.
    return c >= 1 && c <= 32;
}
bool IsNameChar(wchar_t c) {
    // Only letters, digits, underscore and colon count, so "a-b" ends its name at the hyphen.
    return std::iswalnum(c) || c == L'_' || c == L':';
}

wchar_t* SkipWhitespace(wchar_t* p) {
    while (IsWhitespace(*p))
        p = CharNextW(p);
    return p;
}

wchar_t* SkipName(wchar_t* p) {
    while (*p && IsNameChar(*p))
        p = CharNextW(p);
    return p;
}

// Past the end of a comment, declaration or processing instruction that
// starts at p ("!" or "?" after the "<"); one that never closes runs to the
// end of the text, where the end-of-text rules of the level decide.
wchar_t* SkipSection(wchar_t* p) {
    // After "!" the end looked for is "->", after "?" it is "?>".
    const wchar_t first = *p == L'!' ? L'-' : L'?';
    p = CharNextW(p);
    while (*p) {
        if (p[0] == first && p[1] == L'>')
            return p + 2;
        p = CharNextW(p);
    }
    return p;
}

// length counts the whole reference, including the '&' and the ';'.
struct Entity {
    const wchar_t* text;
    size_t length;
    wchar_t character;
};
// Only these five are decoded; numeric references such as "&#65;" stay as text.
const Entity kEntities[] = {
    {L"&amp;", 5, L'&'}, {L"&lt;", 4, L'<'}, {L"&gt;", 4, L'>'}, {L"&quot;", 6, L'"'}, {L"&apos;", 6, L'\''},
};

// Copies at most size - 1 characters and terminates.
void CopyBounded(wchar_t* target, size_t size, const wchar_t* source) {
    size_t i = 0;
    // Copying stops at the source's end or at size - 1 characters. A null source gives an empty
    // string, and the terminator is always written, so size must be at least 1.
    for (; source && i + 1 < size && source[i]; ++i)
        target[i] = source[i];
    target[i] = L'\0';
}

} // namespace

// One level of elements being parsed: the element whose children they are,
// the last element parsed at this level, and where the parent's name ends.
struct CXmlDocument::Level {
    // The index of the element whose children are being parsed, or 0 at the top level.
    uint32_t parent;
    // The element last parsed at this level, which the next one links to as its sibling; 0 if none
    // yet.
    uint32_t previous;
    // Where the parent's name ends; it is terminated when the parent closes. Null at the top
    // level.
    wchar_t* parentNameEnd;
};

// ---- CXmlNode ------------------------------------------------------------

CXmlNode::CXmlNode(CXmlDocument* document, uint32_t element) : element_(element), document_(document) {}

bool CXmlNode::IsValid() const {
    // A default node has no document and reports no name, children or attributes.
    return document_ != nullptr;
}

const wchar_t* CXmlNode::GetName() const {
    if (!document_)
        return nullptr;
    // Name offsets point into text_, where the parse terminated each name.
    return document_->text_ + document_->elements_[element_].nameOffset;
}

CXmlNode CXmlNode::GetChild() const {
    if (!document_)
        return CXmlNode();
    // Index 0 means no child, since the sentinel in slot 0 is never anyone's child.
    uint32_t child = document_->elements_[element_].firstChild;
    return child ? CXmlNode(document_, child) : CXmlNode();
}

CXmlNode CXmlNode::GetSibling() const {
    if (!document_)
        return CXmlNode();
    uint32_t sibling = document_->elements_[element_].nextSibling;
    return sibling ? CXmlNode(document_, sibling) : CXmlNode();
}

bool CXmlNode::HasChildren() const {
    return document_ && document_->elements_[element_].firstChild != 0;
}

bool CXmlNode::HasAttributes() const {
    // Attributes are indexed on first use and cached in this node; a node without attributes
    // repeats the walk on each call.
    IndexAttributes();
    return attributeCount_ > 0;
}

int CXmlNode::GetAttributeCount() const {
    IndexAttributes();
    return static_cast<int>(attributeCount_);
}

const wchar_t* CXmlNode::GetAttributeName(int index) const {
    if (!document_)
        return nullptr;
    IndexAttributes();
    // An index out of range gives an empty string, while an invalid node gives null.
    if (index < 0 || static_cast<uint32_t>(index) >= attributeCount_)
        return L"";
    return document_->text_ + attributes_[index][0];
}

const wchar_t* CXmlNode::GetAttributeValue(int index) const {
    if (!document_)
        return nullptr;
    IndexAttributes();
    if (index < 0 || static_cast<uint32_t>(index) >= attributeCount_)
        return L"";
    return document_->text_ + attributes_[index][1];
}

bool CXmlNode::GetAttributeValue(const wchar_t* name, wchar_t* buffer, int size) const {
    if (!document_ || !name)
        return false;
    IndexAttributes();
    for (uint32_t i = 0; i < attributeCount_; ++i) {
        // Names match case-insensitively and the first match wins.
        if (_wcsicmp(document_->text_ + attributes_[i][0], name) != 0)
            continue;
        // Returns true even without a buffer, so it can serve as a test for existence. The value
        // is cut to size - 1 characters.
        if (buffer && size > 0)
            CopyBounded(buffer, static_cast<size_t>(size), document_->text_ + attributes_[i][1]);
        return true;
    }
    return false;
}

// Walks the text between the element's name and its content. The parse left
// each name and value terminated there, with spaces where it removed "=" and
// closing quotes; the walk never leaves that stretch.
void CXmlNode::IndexAttributes() const {
    if (!document_ || attributeCount_ > 0)
        return;
    const TXmlElement& element = document_->elements_[element_];
    wchar_t* const text = document_->text_;
    // The data offset is the first character after "<name ...>". For a self-closing element it is
    // the '/' made into a terminator, so the walk never enters content.
    const wchar_t* const limit = text + element.dataOffset;
    const wchar_t* p = text + element.nameOffset;
    auto toTerminator = [limit](const wchar_t* q) {
        while (q < limit && *q)
            ++q;
        return q;
    };
    auto skipWhitespace = [limit](const wchar_t* q) {
        while (q < limit && IsWhitespace(*q))
            ++q;
        return q;
    };
    // Skips the element's own name. With no attributes, its terminator is the old '>' just before
    // the limit, and the next step finds nothing more.
    p = toTerminator(p);
    if (p >= limit)
        return;
    ++p;
    // For <a x="1" y="2"> this stores offsets for x with 1 and y with 2, then stops when the walk
    // reaches the limit. Attributes beyond kMaxAttributes are not indexed.
    while (attributeCount_ < kMaxAttributes) {
        p = skipWhitespace(p);
        const wchar_t* name = p;
        p = toTerminator(p);
        if (p >= limit)
            return;
        p = skipWhitespace(p + 1);
        if (p >= limit || *p != L'"')
            return;
        const wchar_t* value = ++p;
        p = toTerminator(p);
        if (p >= limit)
            return;
        // Stored as offsets into text_; the name comes first, then the value.
        attributes_[attributeCount_][0] = static_cast<uint32_t>(name - text);
        attributes_[attributeCount_][1] = static_cast<uint32_t>(value - text);
        ++attributeCount_;
        ++p;
    }
}

// ---- CXmlDocument --------------------------------------------------------

CXmlDocument::CXmlDocument(const wchar_t* text) {
    // With null text the document stays empty and GetRoot gives an invalid node.
    if (text)
        LoadFromString(text);
}

CXmlDocument::~CXmlDocument() {
    Release();
}

void CXmlDocument::Release() {
    // The error text and context are left as they are, so after a failed load they still say why.
    delete[] text_;
    text_ = nullptr;
    delete[] elements_;
    elements_ = nullptr;
    elementCount_ = 0;
    elementCapacity_ = 0;
}

bool CXmlDocument::LoadFromString(const wchar_t* text) {
    Release();
    // Parsing writes into its text, so it works on a copy and the caller's text is untouched.
    const size_t length = text ? std::wcslen(text) : 0;
    text_ = new wchar_t[length + 1];
    if (length)
        std::memcpy(text_, text, length * sizeof(wchar_t));
    text_[length] = L'\0';
    if (Parse())
        return true;
    Release();
    return false;
}

bool CXmlDocument::LoadFromMemory(const BYTE* bytes, DWORD size, int encoding) {
    Release();
    if (!bytes)
        size = 0;
    if (encoding == kEncodingUtf8 || encoding == kEncodingAnsi) {
        const UINT codePage = encoding == kEncodingUtf8 ? CP_UTF8 : CP_ACP;
        // The UTF-8 byte-order mark is dropped. ANSI input is converted as it stands.
        if (encoding == kEncodingUtf8 && size > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB &&
            bytes[2] == 0xBF) {
            bytes += 3;
            size -= 3;
        }
        const char* source = reinterpret_cast<const char*>(bytes);
        // The first call measures and the second converts. A result of 0 leaves an empty text,
        // which parses with no root.
        const int length =
            size ? MultiByteToWideChar(codePage, 0, source, static_cast<int>(size), nullptr, 0) : 0;
        text_ = new wchar_t[static_cast<size_t>(length) + 1];
        if (length > 0)
            MultiByteToWideChar(codePage, 0, source, static_cast<int>(size), text_, length);
        text_[length] = L'\0';
    } else {
        // Without a byte-order mark the text is taken as little-endian from
        // its first byte.
        bool bigEndian = false;
        DWORD skip = 0;
        // FF FE marks little-endian and FE FF big-endian; the mark itself is skipped.
        if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
            skip = 2;
        } else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
            skip = 2;
            bigEndian = true;
        }
        // An odd last byte is dropped: 7 bytes without a mark give 3 units.
        const DWORD units = (size - skip) / 2;
        text_ = new wchar_t[units + 1];
        for (DWORD i = 0; i < units; ++i) {
            const BYTE* unit = bytes + skip + i * 2;
            // For example, the little-endian bytes 41 00 give L'A'.
            text_[i] = bigEndian ? static_cast<wchar_t>(unit[0] << 8 | unit[1])
                                 : static_cast<wchar_t>(unit[1] << 8 | unit[0]);
        }
        text_[units] = L'\0';
    }
    if (Parse())
        return true;
    Release();
    return false;
}

bool CXmlDocument::LoadFromFile(const wchar_t* name, int encoding) {
    // Releases first, so a failed read leaves an empty document with Fail's message.
    Release();
    TSkinBytes bytes;
    if (!ReadSkinFile(name, bytes))
        return false;
    return LoadFromMemory(bytes.data.get(), bytes.size, encoding);
}

bool CXmlDocument::LoadFileData(const wchar_t* name, DWORD* size, BYTE** buffer) {
    TSkinBytes bytes;
    if (!ReadSkinFile(name, bytes))
        return false;
    if (size)
        *size = bytes.size;
    if (buffer) {
        // The caller frees with delete[]; the copy keeps the zero after the bytes.
        *buffer = new BYTE[bytes.size + 1];
        std::memcpy(*buffer, bytes.data.get(), bytes.size + 1);
    }
    return true;
}

CXmlNode CXmlDocument::GetRoot() {
    // Slot 1 is the first top-level element. Further top-level elements follow it as siblings.
    return elementCount_ > 1 ? CXmlNode(this, 1) : CXmlNode();
}

bool CXmlDocument::Fail(const wchar_t* text, const wchar_t* at) {
    // Both texts are cut to their buffers, and a null context is stored as empty. It returns false
    // so callers can write return Fail(...).
    CopyBounded(errorText_, sizeof(errorText_) / sizeof(errorText_[0]), text);
    CopyBounded(errorContext_, sizeof(errorContext_) / sizeof(errorContext_[0]), at);
    return false;
}

bool CXmlDocument::ReadSkinFile(const wchar_t* name, TSkinBytes& bytes) {
    ESkinReadFailure failure = ESkinReadFailure::kNone;
    if (CSkinFileData::ReadFromSkin(name, kMaxFileSize, bytes, &failure))
        return true;
    // Each read failure maps to one message; read and memory failures share one.
    switch (failure) {
    case ESkinReadFailure::kEmpty:
        return Fail(L"File is empty", nullptr);
    case ESkinReadFailure::kTooLarge:
        return Fail(L"File too large", nullptr);
    case ESkinReadFailure::kReadFile:
    case ESkinReadFailure::kNoMemory:
        return Fail(L"Could not read file", nullptr);
    case ESkinReadFailure::kOpenZip:
        return Fail(L"Error opening zip file", nullptr);
    case ESkinReadFailure::kNotInZip:
        return Fail(L"Could not find ziped file", nullptr);
    case ESkinReadFailure::kUnzip:
        return Fail(L"Could not unzip file", nullptr);
    default:
        return Fail(L"Error opening file", nullptr);
    }
}

uint32_t CXmlDocument::AppendElement(uint32_t nameOffset, uint32_t parent) {
    if (elementCount_ == elementCapacity_) {
        const uint32_t capacity =
            elementCapacity_ == 0 ? kFirstElementCapacity : elementCapacity_ / 2 + elementCapacity_ + 500;
        TXmlElement* grown = new TXmlElement[capacity];
        if (elementCount_)
            std::memcpy(grown, elements_, elementCount_ * sizeof(TXmlElement));
        delete[] elements_;
        elements_ = grown;
        elementCapacity_ = capacity;
    }
    elements_[elementCount_] = TXmlElement{nameOffset, 0, 0, parent, 0};
    return elementCount_++;
}

bool CXmlDocument::Parse() {
    // A new parse clears the error from a previous one.
    errorText_[0] = L'\0';
    errorContext_[0] = L'\0';
    elementCount_ = 0;
    // The sentinel fills slot 0, so index 0 can mean "none" and the first real element gets 1.
    AppendElement(0, 0);
    return ParseElements();
}

// Decodes the five predefined entities in place up to the stop character or
// the end of the text; p is left there. Returns the end of the decoded text,
// which is terminated when shorter than the original, the rest blanked.
wchar_t* CXmlDocument::ParseData(wchar_t*& p, wchar_t stop) {
    // "a&amp;b" becomes "a&b": write ends up 4 behind p. The terminator goes at write and the rest
    // is blanked with spaces, so a walk past the terminator sees only whitespace.
    wchar_t* write = p;
    while (*p && *p != stop) {
        if (*p == L'&') {
            bool replaced = false;
            for (const Entity& entity : kEntities) {
                // An '&' that starts none of the five references is copied as it is.
                if (std::wcsncmp(p, entity.text, entity.length) == 0) {
                    *write++ = entity.character;
                    p += entity.length;
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        *write++ = *p++;
    }
    if (write < p) {
        *write = L'\0';
        for (wchar_t* blank = write + 1; blank < p; ++blank)
            *blank = L' ';
    }
    return write;
}

bool CXmlDocument::ParseAttributes(wchar_t*& p) {
    // With no attributes nothing is written here; the element's name is terminated later, through
    // nameEnd.
    if (*p == L'>' || (p[0] == L'/' && p[1] == L'>'))
        return true;
    *p++ = L'\0';
    p = SkipWhitespace(p);
    while (*p && *p != L'>' && *p != L'/') {
        wchar_t* nameEnd = SkipName(p);
        p = SkipWhitespace(nameEnd);
        if (*p != L'=')
            return Fail(L"Error while parsing attributes", p);
        *p = L' ';
        *nameEnd = L'\0';
        p = SkipWhitespace(p + 1);
        if (*p != L'"')
            return Fail(L"Expected attribute value", p);
        wchar_t* value = ++p;
        wchar_t* decodedEnd = ParseData(p, L'"');
        // A value with no closing quote fails, reporting the start of the value.
        if (!*p)
            return Fail(L"Error while parsing attribute string", value);
        *p = decodedEnd < p ? L' ' : L'\0';
        p = SkipWhitespace(p + 1);
    }
    return true;
}

// Checks the end tag at p (just past "</") against the element's name and
// terminates the name.
bool CXmlDocument::CloseElement(uint32_t element, wchar_t* nameEnd, wchar_t*& p) {
    p = SkipWhitespace(p);
    const wchar_t* name = text_ + elements_[element].nameOffset;
    const size_t length = static_cast<size_t>(nameEnd - name);
    // The name is compared over its own length, then '>' must follow: for <ab> the end tag </abc>
    // fails at 'c'.
    if (std::wcsncmp(p, name, length) != 0)
        return Fail(L"Unmatched closing tag", p);
    p = SkipWhitespace(p + length);
    if (*p != L'>')
        return Fail(L"Unmatched closing tag", p);
    ++p;
    *nameEnd = L'\0';
    return true;
}

// The element levels are kept on a list of their own rather than on the call
// stack, so that deep nesting in a damaged file cannot exhaust the stack.
bool CXmlDocument::ParseElements() {
    wchar_t* p = text_;
    // Starts at the top level: no parent, no previous element.
    std::vector<Level> levels{{0, 0, nullptr}};
    // A document may end without the end tags of the root and its last
    // child; the names of the elements left open are terminated all the same.
    auto endOfText = [&levels](wchar_t* openNameEnd) {
        for (const Level& level : levels) {
            if (level.parentNameEnd)
                *level.parentNameEnd = L'\0';
        }
        if (openNameEnd)
            *openNameEnd = L'\0';
        return true;
    };
    for (;;) {
        p = SkipWhitespace(p);
        if (!*p) {
            // Text may end at the top level, or with the root as the innermost element still open.
            // Empty text ends here with only the sentinel, so GetRoot is invalid.
            if (levels.back().parent <= 1)
                return endOfText(nullptr);
            return Fail(L"Expected start tag", p);
        }
        // Text is accepted only directly after a start tag. Text after a child, as in
        // <a><b/>text</a>, fails here.
        if (*p != L'<')
            return Fail(L"Expected start tag", p);
        if (p[1] == L'/') {
            // A stray end tag at the top ends the document.
            if (levels.size() == 1)
                return true;
            const Level closed = levels.back();
            levels.pop_back();
            *p = L'\0';
            p += 2;
            if (!CloseElement(closed.parent, closed.parentNameEnd, p))
                return false;
            levels.back().previous = closed.parent;
            continue;
        }
        *p = L'\0';
        p = SkipWhitespace(p + 1);
        // Comments, declarations and processing instructions produce no element.
        if (*p == L'!' || *p == L'?') {
            p = SkipSection(p);
            continue;
        }

        const uint32_t parent = levels.back().parent;
        const uint32_t element = AppendElement(static_cast<uint32_t>(p - text_), parent);
        // A new element links from its previous sibling or, as the first child, from its parent.
        // Top-level elements are linked only as siblings.
        if (levels.back().previous)
            elements_[levels.back().previous].nextSibling = element;
        else if (parent != 0)
            elements_[parent].firstChild = element;
        levels.back().previous = element;

        wchar_t* const nameEnd = SkipName(p);
        // A name that runs to the end of the text fails.
        if (!*nameEnd)
            return Fail(L"Error parsing element name", p);
        p = nameEnd;
        if (!ParseAttributes(p))
            return false;
        p = SkipWhitespace(p);
        if (p[0] == L'/' && p[1] == L'>') {
            // The data offset points at the '/' made '\0', giving empty data and the limit of the
            // attribute walk.
            elements_[element].dataOffset = static_cast<uint32_t>(p - text_);
            *p = L'\0';
            p += 2;
            *nameEnd = L'\0';
            continue;
        }
        if (*p != L'>')
            return Fail(L"Expected start-tag closing", p);
        ++p;
        // Content starts right after '>' and is decoded in place up to the next '<'.
        elements_[element].dataOffset = static_cast<uint32_t>(p - text_);
        wchar_t* const contentEnd = ParseData(p, L'<');
        if (!*p) {
            // For <a><b> the text may end inside b, because b's parent is the root. In <a><b><c>,
            // c's parent is 2 and this fails.
            if (parent <= 1)
                return endOfText(nameEnd);
            return Fail(L"Expected end-tag start", p);
        }
        // A child or section follows, so a level is opened for this element. Its name stays
        // unterminated until its end tag or the end of the text.
        if (p[1] != L'/') {
            levels.push_back(Level{element, 0, nameEnd});
            continue;
        }
        *contentEnd = L'\0';
        p += 2;
        if (!CloseElement(element, nameEnd, p))
            return false;
    }
}

} // namespace SkinUI
