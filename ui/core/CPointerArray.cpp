/*
 * Keeps untyped pointers in one heap block that Add and InsertAt extend through Grow, which raises
 * the count first so that callers then write the last slot or shift the tail. Copying re-adds each
 * pointer of the source, so two arrays share the pointed-to objects but never the block. Clear and
 * Resize drop the block, and the destructor frees it.
 */
#include "CPointerArray.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace SkinUI {

CPointerArray::CPointerArray(int preallocate) {
    if (preallocate > 0) {
        // When malloc fails the constructor returns before setting the capacity, so the array is
        // empty, holds no storage and allocates on its first Add.
        data_ = static_cast<void**>(std::malloc(static_cast<size_t>(preallocate) * sizeof(void*)));
        if (data_ == nullptr)
            return;
    }
    capacity_ = preallocate > 0 ? preallocate : 0;
}

CPointerArray::CPointerArray(const CPointerArray& source) {
    // The copy starts with no storage, so its first Add allocates; a failed Add leaves the copy
    // shorter than the source.
    for (int i = 0; i < source.count_; ++i)
        Add(source.data_[i]);
}

CPointerArray& CPointerArray::operator=(const CPointerArray& source) {
    if (this != &source) {
        Clear();
        for (int i = 0; i < source.count_; ++i)
            Add(source.data_[i]);
    }
    return *this;
}

CPointerArray::~CPointerArray() {
    std::free(data_);
}

bool CPointerArray::Grow() {
    int newCount = count_ + 1;
    // Storage grows once the new count reaches the capacity: starting empty, the first Add takes
    // 11 slots, and the eleventh Add doubles them to 22.
    if (newCount >= capacity_) {
        // Refusing past INT_MAX / 2 keeps capacity_ * 2 from overflowing int.
        if (capacity_ > INT_MAX / 2)
            return false;
        int newCapacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
        void** grown =
            static_cast<void**>(std::realloc(data_, static_cast<size_t>(newCapacity) * sizeof(void*)));
        // realloc leaves the old block in place on failure, so data_ and count_ stay valid when
        // false is returned.
        if (grown == nullptr)
            return false;
        data_ = grown;
        capacity_ = newCapacity;
    }
    count_ = newCount;
    return true;
}

bool CPointerArray::Add(void* element) {
    if (!Grow())
        return false;
    data_[count_ - 1] = element;
    return true;
}

bool CPointerArray::InsertAt(int index, void* element) {
    // Appending goes to Add before the range check, so index == count_ is accepted.
    if (index == count_)
        return Add(element);
    if (index < 0 || index > count_)
        return false;
    if (!Grow())
        return false;
    // Grow has already raised the count, so count_ - 1 - index is the old tail: with 5 elements
    // and index 2, three pointers move up one slot.
    std::memmove(&data_[index + 1], &data_[index], static_cast<size_t>(count_ - 1 - index) * sizeof(void*));
    data_[index] = element;
    return true;
}

bool CPointerArray::SetAt(int index, void* element) {
    if (index < 0 || index >= count_)
        return false;
    data_[index] = element;
    return true;
}

bool CPointerArray::Remove(int index) {
    if (index < 0 || index >= count_)
        return false;
    std::memmove(&data_[index], &data_[index + 1], static_cast<size_t>(count_ - 1 - index) * sizeof(void*));
    --count_;
    return true;
}

void CPointerArray::Clear() {
    // The block is freed rather than kept, so the next Add starts over at kFirstCapacity.
    std::free(data_);
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

void CPointerArray::Resize(int count) {
    Clear();
    if (count <= 0)
        return;
    // Slots start zero-filled by calloc; if it fails the array stays empty after Clear.
    data_ = static_cast<void**>(std::calloc(static_cast<size_t>(count), sizeof(void*)));
    if (data_ == nullptr)
        return;
    count_ = count;
    capacity_ = count;
}

int CPointerArray::Find(void* element) const {
    for (int i = 0; i < count_; ++i) {
        if (data_[i] == element)
            return i;
    }
    // Returns the first match when a pointer is stored more than once.
    return -1;
}

void* CPointerArray::GetAt(int index) const {
    // An index out of range gives nullptr, the same result as a stored null.
    if (index < 0 || index >= count_)
        return nullptr;
    return data_[index];
}

} // namespace SkinUI
