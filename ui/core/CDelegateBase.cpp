#include "CDelegateBase.h"

namespace SkinUI {

CDelegateBase::~CDelegateBase() = default;

CDelegateList::~CDelegateList() {
    for (int i = 0; i < delegates_.GetSize(); ++i)
        delete static_cast<CDelegateBase*>(delegates_[i]);
}

void CDelegateList::operator+=(const CDelegateBase& delegate) {
    for (int i = 0; i < delegates_.GetSize(); ++i) {
        if (static_cast<CDelegateBase*>(delegates_[i])->Equals(delegate))
            return;
    }
    CDelegateBase* copy = delegate.Copy();
    if (!delegates_.Add(copy))
        delete copy;
}

bool CDelegateList::operator()(void* argument) {
    for (int i = 0; i < delegates_.GetSize(); ++i) {
        if (!static_cast<CDelegateBase*>(delegates_[i])->Invoke(argument))
            return false;
    }
    return true;
}

} // namespace SkinUI
