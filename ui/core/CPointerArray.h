#pragma once

namespace SkinUI {

// Growable array of untyped pointers. It never frees what the elements point to.
class CPointerArray {
public:
    // Capacity when the first element arrives in an array without storage.
    static constexpr int kFirstCapacity = 11;

    explicit CPointerArray(int preallocate = 0);
    CPointerArray(const CPointerArray& source);
    CPointerArray& operator=(const CPointerArray& source);
    ~CPointerArray();

    bool Add(void* element);
    bool InsertAt(int index, void* element);
    bool SetAt(int index, void* element);
    bool Remove(int index);
    void Clear();
    void Resize(int count);

    int Find(void* element) const;
    void* GetAt(int index) const;
    void* operator[](int index) const { return data_[index]; }
    int GetSize() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    void** GetData() const { return data_; }

private:
    // Raises the count by one, growing the storage when the new count
    // reaches the capacity; false with nothing changed when it cannot grow.
    bool Grow();

    void** data_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

} // namespace SkinUI
