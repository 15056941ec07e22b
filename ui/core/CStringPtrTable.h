#pragma once

#include "CWideString.h"

namespace SkinUI {

// Chained hash table from text keys to untyped pointers. It copies its keys
// and never frees the values. A successful Find moves the node to the front
// of its chain, so even lookups write: a table shared by threads needs its
// owner's lock around every call.
class CStringPtrTable {
public:
    static constexpr int kMinBuckets = 16;
    static constexpr int kDefaultBuckets = 83;

    explicit CStringPtrTable(int buckets = kDefaultBuckets);
    CStringPtrTable(const CStringPtrTable&) = delete;
    CStringPtrTable& operator=(const CStringPtrTable&) = delete;
    ~CStringPtrTable();

    void* Find(const wchar_t* key, bool optimize = true);
    bool Insert(const wchar_t* key, void* value);
    // Returns the value the key held before (null when it was absent).
    void* Set(const wchar_t* key, void* value);
    bool Remove(const wchar_t* key);
    void RemoveAll();
    void Resize(int buckets);

    int GetCount() const { return count_; }
    // Nodes counted from the last bucket to the first, each chain from its front.
    const wchar_t* GetKeyAt(int index) const;

    static unsigned int Hash(const wchar_t* key);

private:
    struct Node {
        CWideString key;
        void* value;
        Node* previous;
        Node* next;
    };

    Node*& ChainOf(const wchar_t* key) const;
    // The first node of the key's chain with that key, moved to the front.
    Node* FindNode(const wchar_t* key, bool moveToFront);
    void FreeNodes();
    void MakeBuckets(int buckets);

    Node** buckets_ = nullptr;
    int bucketCount_ = 0;
    int count_ = 0;
};

} // namespace SkinUI
