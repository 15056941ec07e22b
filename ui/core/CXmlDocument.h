#pragma once

#include <windows.h>

#include <cstdint>

// The skin's XML parser. A document keeps its text as UTF-16 and parses it in
// place: names, values and contents are terminated inside that text and
// handed out as pointers into it, valid until the document is released or
// loaded again. Elements live in a flat array linked by indexes; entry 0 is
// reserved, so index 0 means "none" and entry 1 is the root.
namespace SkinUI {

struct TXmlElement {
    uint32_t nameOffset;
    uint32_t firstChild;
    uint32_t nextSibling;
    uint32_t parent;
    uint32_t dataOffset;
};

class CXmlDocument;
struct TSkinBytes;

// A small value naming one element; it indexes the element's attributes on
// first use and carries that index along when copied.
class CXmlNode {
public:
    static constexpr int kMaxAttributes = 64;

    CXmlNode() = default;
    CXmlNode(CXmlDocument* document, uint32_t element);

    bool IsValid() const;
    const wchar_t* GetName() const;
    CXmlNode GetChild() const;
    CXmlNode GetSibling() const;
    bool HasChildren() const;
    bool HasAttributes() const;
    int GetAttributeCount() const;
    const wchar_t* GetAttributeName(int index) const;
    const wchar_t* GetAttributeValue(int index) const;
    // Copies the value of the first attribute whose name matches ignoring
    // case: at most size - 1 characters, always terminated.
    bool GetAttributeValue(const wchar_t* name, wchar_t* buffer, int size) const;

private:
    void IndexAttributes() const;

    uint32_t element_ = 0;
    mutable uint32_t attributeCount_ = 0;
    mutable uint32_t attributes_[kMaxAttributes][2] = {};
    CXmlDocument* document_ = nullptr;
};

class CXmlDocument {
public:
    enum Encoding { kEncodingUtf8 = 0, kEncodingUtf16 = 1, kEncodingAnsi = 2 };
    // Skin files are at most this large.
    static constexpr DWORD kMaxFileSize = 4 * 1024 * 1024;

    explicit CXmlDocument(const wchar_t* text = nullptr);
    ~CXmlDocument();
    CXmlDocument(const CXmlDocument&) = delete;
    CXmlDocument& operator=(const CXmlDocument&) = delete;

    void Release();
    bool LoadFromString(const wchar_t* text);
    bool LoadFromMemory(const BYTE* bytes, DWORD size, int encoding);
    // Reads a skin file (from the skin folder, or from the skin zip when one
    // is set) and parses it.
    bool LoadFromFile(const wchar_t* name, int encoding = kEncodingUtf8);
    // A skin file's bytes in a new buffer of size + 1 zero-filled bytes that
    // the caller frees with delete[].
    bool LoadFileData(const wchar_t* name, DWORD* size, BYTE** buffer);
    CXmlNode GetRoot();

    // Why the last load failed, and the text where it did (empty for file
    // and zip failures).
    const wchar_t* GetErrorText() const { return errorText_; }
    const wchar_t* GetErrorContext() const { return errorContext_; }

private:
    friend class CXmlNode;
    struct Level;

    bool Parse();
    bool ParseElements();
    bool ParseAttributes(wchar_t*& p);
    static wchar_t* ParseData(wchar_t*& p, wchar_t stop);
    bool CloseElement(uint32_t element, wchar_t* nameEnd, wchar_t*& p);
    uint32_t AppendElement(uint32_t nameOffset, uint32_t parent);
    bool Fail(const wchar_t* text, const wchar_t* at);
    bool ReadSkinFile(const wchar_t* name, TSkinBytes& bytes);

    wchar_t* text_ = nullptr;
    TXmlElement* elements_ = nullptr;
    uint32_t elementCount_ = 0;
    uint32_t elementCapacity_ = 0;
    wchar_t errorText_[100] = {};
    wchar_t errorContext_[50] = {};
};

} // namespace SkinUI
