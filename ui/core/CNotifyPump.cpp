/*
 * Routes control notifications to handlers declared in per-class maps. DispatchMessageMap walks
 * from the most derived class's map through each base. The first map holding an entry for the
 * notification decides: its handler is called through a member pointer and the record counts as
 * handled. DispatchNotify first offers records tagged with a virtual window to the pumps
 * registered under that name.
 */
#include "CNotifyPump.h"

#include "CControlUI.h"

namespace SkinUI {

namespace {

// The end of every map chain: no entries and no base.
const TNotifyMapEntry kRootEntries[] = {NotifyMapEnd()};

// The entry of one map that takes the record: one naming the sender wins at
// once; otherwise the last entry for any control.
const TNotifyMapEntry* FindEntry(const TNotifyMapEntry* entries, const tagTNotifyUI& msg,
                                 const CWideString* senderName) {
    const TNotifyMapEntry* fallback = nullptr;
    for (const TNotifyMapEntry* entry = entries; entry->signature != kNotifyEnd; ++entry) {
        // Entries for other notification types are passed over.
        if (!(entry->type == msg.type.GetData()))
            continue;
        if (entry->controlName.IsEmpty())
            fallback = entry;
        else if (senderName != nullptr && entry->controlName == senderName->GetData())
            return entry;
    }
    return fallback;
}

} // namespace

const TNotifyMap CNotifyPump::kNotifyMap = {nullptr, kRootEntries};

CNotifyPump::CNotifyPump() : virtualWnds_(CStringPtrTable::kDefaultBuckets) {}

CNotifyPump::~CNotifyPump() = default;

const TNotifyMap* CNotifyPump::GetMessageMap() const {
    return &kNotifyMap;
}

// A record whose sender died is matched only by entries for any control.
bool CNotifyPump::DispatchMessageMap(tagTNotifyUI& msg) {
    CWideString senderName;
    if (msg.sender != nullptr)
        senderName = msg.sender->GetName();
    const CWideString* name = msg.sender != nullptr ? &senderName : nullptr;

    // A map with no matching entry hands the search to its base, so a derived class overrides its
    // base only for the entries it lists.
    for (const TNotifyMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        const TNotifyMapEntry* entry = FindEntry(map->entries, msg, name);
        if (entry == nullptr)
            continue;
        switch (entry->signature) {
        case kNotifyParams:
            (this->*entry->onParams)(msg.wParam, msg.lParam);
            return true;
        case kNotifyRecord:
            (this->*entry->onRecord)(msg);
            return true;
        default:
            // An entry with an unknown signature ends the search unhandled.
            return false;
        }
    }
    return false;
}

void CNotifyPump::DispatchNotify(tagTNotifyUI& msg) {
    // Names are compared without case. The first matching pump that handles the record ends the
    // dispatch.
    if (!msg.virtualWnd.IsEmpty()) {
        for (int i = 0; i < virtualWnds_.GetCount(); ++i) {
            const wchar_t* key = virtualWnds_.GetKeyAt(i);
            if (key == nullptr || msg.virtualWnd.CompareNoCase(key) != 0)
                continue;
            auto* pump = static_cast<CNotifyPump*>(virtualWnds_.Find(key, false));
            if (pump != nullptr && pump->DispatchMessageMap(msg))
                return;
        }
    }
    // Records with no virtual window, or not handled by one, go to this pump's own maps.
    DispatchMessageMap(msg);
}

} // namespace SkinUI
