/*
 * Maps wide-string keys to untyped pointers in a chained hash table whose chains are doubly linked
 * lists with new nodes at the front. Lookups can move a found node to the front of its chain. The
 * table owns its nodes and key copies but never the values, which are only stored and returned.
 * count_ tracks nodes so that empty-table lookups stop early, and GetKeyAt uses it to bound
 * indexes.
 */
#include "CStringPtrTable.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

CStringPtrTable::CStringPtrTable(int buckets) {
    // Fewer buckets than kMinBuckets are raised to that minimum.
    MakeBuckets(std::max(buckets, kMinBuckets));
}

CStringPtrTable::~CStringPtrTable() {
    FreeNodes();
    delete[] buckets_;
}

// Walks the key from its last character. Example: L"ab" gives 98, then 98*33 + 97 = 3331.
unsigned int CStringPtrTable::Hash(const wchar_t* key) {
    unsigned int hash = 0;
    if (key == nullptr)
        return hash;
    for (size_t i = std::wcslen(key); i > 0; --i)
        hash = hash * 33u + static_cast<unsigned short>(key[i - 1]);
    return hash;
}

void CStringPtrTable::MakeBuckets(int buckets) {
    if (buckets <= 0)
        return;
    // Value-initialized, so every chain starts empty.
    buckets_ = new Node*[static_cast<size_t>(buckets)]();
    bucketCount_ = buckets;
}

void CStringPtrTable::FreeNodes() {
    for (int i = 0; i < bucketCount_; ++i) {
        Node* node = buckets_[i];
        while (node != nullptr) {
            Node* next = node->next;
            delete node;
            node = next;
        }
        buckets_[i] = nullptr;
    }
    count_ = 0;
}

CStringPtrTable::Node*& CStringPtrTable::ChainOf(const wchar_t* key) const {
    return buckets_[Hash(key) % static_cast<unsigned int>(bucketCount_)];
}

// The found node is unlinked and put at the head of its chain, so a key looked up repeatedly is
// found first.
CStringPtrTable::Node* CStringPtrTable::FindNode(const wchar_t* key, bool moveToFront) {
    Node*& front = ChainOf(key);
    for (Node* node = front; node != nullptr; node = node->next) {
        if (node->key != key)
            continue;
        if (moveToFront && node != front) {
            node->previous->next = node->next;
            if (node->next != nullptr)
                node->next->previous = node->previous;
            node->previous = nullptr;
            node->next = front;
            front->previous = node;
            front = node;
        }
        return node;
    }
    return nullptr;
}

void* CStringPtrTable::Find(const wchar_t* key, bool optimize) {
    if (buckets_ == nullptr || count_ == 0 || key == nullptr)
        return nullptr;
    Node* node = FindNode(key, optimize);
    return node != nullptr ? node->value : nullptr;
}

bool CStringPtrTable::Insert(const wchar_t* key, void* value) {
    if (buckets_ == nullptr || key == nullptr)
        return false;
    // An empty table skips the lookup.
    if (count_ > 0) {
        // A key stored with a null value counts as absent; the old node stays behind the new one.
        Node* existing = FindNode(key, true);
        if (existing != nullptr && existing->value != nullptr)
            return false;
    }
    Node*& front = ChainOf(key);
    Node* node = new Node{CWideString(key), value, nullptr, front};
    if (front != nullptr)
        front->previous = node;
    front = node;
    ++count_;
    return true;
}

void* CStringPtrTable::Set(const wchar_t* key, void* value) {
    // A table without buckets hands the value back, as if it were the value replaced.
    if (buckets_ == nullptr || key == nullptr)
        return value;
    Node* node = count_ > 0 ? FindNode(key, true) : nullptr;
    if (node == nullptr) {
        // A new key reports nullptr as its previous value.
        Insert(key, value);
        return nullptr;
    }
    void* old = node->value;
    node->value = value;
    return old;
}

bool CStringPtrTable::Remove(const wchar_t* key) {
    if (buckets_ == nullptr || count_ == 0 || key == nullptr)
        return false;
    Node*& front = ChainOf(key);
    for (Node* node = front; node != nullptr; node = node->next) {
        // Only the first node with a matching key is unlinked.
        if (node->key != key)
            continue;
        if (node->previous != nullptr)
            node->previous->next = node->next;
        else
            front = node->next;
        if (node->next != nullptr)
            node->next->previous = node->previous;
        delete node;
        --count_;
        return true;
    }
    return false;
}

void CStringPtrTable::RemoveAll() {
    // Copied first because Resize zeroes bucketCount_ before making the new buckets.
    int buckets = bucketCount_;
    Resize(buckets);
}

// A count of zero or less leaves the table with no buckets, and every method then refuses or
// returns nothing.
void CStringPtrTable::Resize(int buckets) {
    FreeNodes();
    delete[] buckets_;
    buckets_ = nullptr;
    bucketCount_ = 0;
    MakeBuckets(buckets);
}

const wchar_t* CStringPtrTable::GetKeyAt(int index) const {
    if (buckets_ == nullptr || index < 0 || index >= count_)
        return nullptr;
    int position = 0;
    // Counts through the buckets from the last to the first and each chain from its front, so
    // index order changes whenever a lookup moves a node; each call takes time linear in the
    // table's size.
    for (int i = bucketCount_ - 1; i >= 0; --i) {
        for (const Node* node = buckets_[i]; node != nullptr; node = node->next) {
            if (position == index)
                return node->key.GetData();
            ++position;
        }
    }
    return nullptr;
}

} // namespace SkinUI
