/*
 * Tests how a notify pump picks one handler from a chain of static maps, where each entry pairs a
 * notification type and an optional control name with a member handler, and each map points to its
 * base class's map. Expect builds one message per row, sends it through DispatchMessageMap, and
 * checks both the returned flag and the single log line the recorder collected. The rows show four
 * rules. Within one map a named entry beats an any-control entry. A derived map is searched before
 * its base. Types match exactly. DispatchNotify still reaches the class's own maps.
 */
#include "CNotifyPump.h"

#include "TestControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using SkinUI::CNotifyPump;
using SkinUI::NotifyEntry;
using SkinUI::NotifyMapEnd;
using SkinUI::tagTNotifyUI;
using SkinUI::TNotifyMap;
using SkinUI::TNotifyMapEntry;

namespace {

// Something laid out before the pump, as a window's other bases are, so
// that handlers run with an adjusted this.
struct OtherBase {
    virtual ~OtherBase() = default;
    int padding[5] = {};
};

class PumpRecorder : public OtherBase, public CNotifyPump {
public:
    // Each handler logs its tag and the message type, so a row can expect one line such as "ok
    // click".
    void Record(const std::wstring& what, const tagTNotifyUI& msg) {
        log.push_back(what + L" " + msg.type.GetData());
    }
    std::vector<std::wstring> log;
};

// "click": any control first, then okbtn.
class AnyFirstPump : public PumpRecorder {
public:
    // The map is the base-map pointer plus the entry table ending in NotifyMapEnd, and
    // GetMessageMap hands it to the pump.
    static const TNotifyMap kNotifyMap;
    const TNotifyMap* GetMessageMap() const override { return &kNotifyMap; }
    void OnAny(tagTNotifyUI& msg) { Record(L"any", msg); }
    void OnOk(tagTNotifyUI& msg) { Record(L"ok", msg); }
    // Both timer handlers sit on any-control entries, and the tests expect only the later of the
    // two to run.
    void OnFirstAnyTimer(tagTNotifyUI& msg) { Record(L"first any", msg); }
    void OnLaterAnyTimer(tagTNotifyUI& msg) { Record(L"later any", msg); }
    // This handler takes the message's wParam and lParam rather than the message itself; with
    // Expect's fixed values it logs "value 7,-3".
    LRESULT OnValue(WPARAM wParam, LPARAM lParam) {
        log.push_back(L"value " + std::to_wstring(wParam) + L"," + std::to_wstring(lParam));
        return 0;
    }
};
// The valuechanged entry is named, so only a sender called slider reaches it.
const TNotifyMapEntry kAnyFirstEntries[] = {
    NotifyEntry(L"click", L"", &AnyFirstPump::OnAny),
    NotifyEntry(L"click", L"okbtn", &AnyFirstPump::OnOk),
    NotifyEntry(L"timer", L"", &AnyFirstPump::OnFirstAnyTimer),
    NotifyEntry(L"timer", L"", &AnyFirstPump::OnLaterAnyTimer),
    NotifyEntry(L"valuechanged", L"slider", &AnyFirstPump::OnValue),
    NotifyMapEnd(),
};
const TNotifyMap AnyFirstPump::kNotifyMap = {&CNotifyPump::kNotifyMap, kAnyFirstEntries};

// The same two "click" entries the other way round.
class NamedFirstPump : public PumpRecorder {
public:
    static const TNotifyMap kNotifyMap;
    const TNotifyMap* GetMessageMap() const override { return &kNotifyMap; }
    void OnAny(tagTNotifyUI& msg) { Record(L"any", msg); }
    void OnOk(tagTNotifyUI& msg) { Record(L"ok", msg); }
};
const TNotifyMapEntry kNamedFirstEntries[] = {
    NotifyEntry(L"click", L"okbtn", &NamedFirstPump::OnOk),
    NotifyEntry(L"click", L"", &NamedFirstPump::OnAny),
    NotifyMapEnd(),
};
const TNotifyMap NamedFirstPump::kNotifyMap = {&CNotifyPump::kNotifyMap, kNamedFirstEntries};

// Derives the any-first map: its own "selectchanged" for any control and
// "setfocus" for okbtn only; clicks and timers go to the base map.
class DerivedPump : public AnyFirstPump {
public:
    static const TNotifyMap kNotifyMap;
    const TNotifyMap* GetMessageMap() const override { return &kNotifyMap; }
    void OnSelect(tagTNotifyUI& msg) { Record(L"derived select", msg); }
    void OnOkFocus(tagTNotifyUI& msg) { Record(L"derived ok focus", msg); }
    void OnAnyValue(tagTNotifyUI& msg) { Record(L"derived any value", msg); }
};
const TNotifyMapEntry kDerivedEntries[] = {
    NotifyEntry(L"selectchanged", L"", &DerivedPump::OnSelect),
    NotifyEntry(L"setfocus", L"okbtn", &DerivedPump::OnOkFocus),
    NotifyEntry(L"valuechanged", L"", &DerivedPump::OnAnyValue),
    NotifyMapEnd(),
};
// DerivedPump chains to AnyFirstPump's map, so a message that matches nothing in kDerivedEntries
// is looked up there next.
const TNotifyMap DerivedPump::kNotifyMap = {&AnyFirstPump::kNotifyMap, kDerivedEntries};

// One row of expectations: the message type, the sender's name, what DispatchMessageMap should
// return and the one line the log should then hold.
struct Sent {
    const wchar_t* type;
    const wchar_t* sender; // null: no sender
    bool taken;
    const wchar_t* logged; // null: nothing
};

// The three controls are made once for all rows, and any sender name other than okbtn or slider
// maps to the control named other.
void Expect(CNotifyPump& pump, PumpRecorder& recorder, const std::vector<Sent>& rows) {
    TestControl okbtn(L"okbtn");
    TestControl other(L"other");
    TestControl slider(L"slider");
    for (const Sent& row : rows) {
        SCOPED_TRACE(std::wstring(row.type) + L" from " + (row.sender ? row.sender : L"(none)"));
        tagTNotifyUI msg;
        msg.type = row.type;
        // Fixed values, so the value handler's output is known ahead.
        msg.wParam = 7;
        msg.lParam = -3;
        if (row.sender != nullptr) {
            std::wstring name = row.sender;
            msg.sender = name == L"okbtn"    ? &okbtn
                         : name == L"slider" ? static_cast<SkinUI::CControlUI*>(&slider)
                                             : &other;
        }
        // The log is cleared per row, so each row sees only the handler it triggered and expects
        // zero or one line.
        recorder.log.clear();
        EXPECT_EQ(pump.DispatchMessageMap(msg), row.taken);
        std::vector<std::wstring> expected;
        if (row.logged != nullptr)
            expected.push_back(row.logged);
        EXPECT_EQ(recorder.log, expected);
    }
}

} // namespace

// The same rows pass against both entry orders, and a message with no sender still reaches the
// any-control entry.
TEST(CNotifyPump, NamedEntryBeatsAnyControlEntryInEitherOrder) {
    const std::vector<Sent> rows = {
        {L"click", L"okbtn", true, L"ok click"},
        {L"click", L"other", true, L"any click"},
        {L"click", nullptr, true, L"any click"},
    };
    AnyFirstPump anyFirst;
    Expect(anyFirst, anyFirst, rows);
    NamedFirstPump namedFirst;
    Expect(namedFirst, namedFirst, rows);
}

// "Click" and "click " both fail because case and a trailing space count, and an unmapped type
// such as windowinit returns false.
TEST(CNotifyPump, MatchesTypesExactlyAndTakesTheLaterAnyControlEntry) {
    AnyFirstPump pump;
    Expect(pump, pump,
           {
               {L"timer", L"other", true, L"later any timer"},
               {L"Click", L"okbtn", false, nullptr},
               {L"click ", L"okbtn", false, nullptr},
               {L"windowinit", nullptr, false, nullptr},
               // A named entry needs a sender of that name.
               {L"valuechanged", L"other", false, nullptr},
               {L"valuechanged", nullptr, false, nullptr},
           });
}

TEST(CNotifyPump, HandlerOfValuesGetsTheRecordsParameters) {
    AnyFirstPump pump;
    Expect(pump, pump, {{L"valuechanged", L"slider", true, L"value 7,-3"}});
}

// setfocus from other is refused because the derived entry names okbtn and the base map has no
// setfocus entry at all.
TEST(CNotifyPump, DerivedMapComesFirstAndFallsThroughToItsBase) {
    DerivedPump pump;
    Expect(pump, pump,
           {
               {L"selectchanged", L"other", true, L"derived select selectchanged"},
               {L"click", L"okbtn", true, L"ok click"},
               {L"click", L"other", true, L"any click"},
               {L"setfocus", L"okbtn", true, L"derived ok focus setfocus"},
               {L"setfocus", L"other", false, nullptr},
               // The derived map's any-control entry wins over the base's named one.
               {L"valuechanged", L"slider", true, L"derived any value valuechanged"},
           });
}

// The root map has no base and no entries that take a message.
TEST(CNotifyPump, TheRootMapTakesNothing) {
    CNotifyPump pump;
    tagTNotifyUI msg;
    msg.type = L"click";
    EXPECT_FALSE(pump.DispatchMessageMap(msg));
    EXPECT_EQ(pump.GetMessageMap()->base, nullptr);
}

// The virtual window name matches nothing the pump knows, so DispatchNotify falls back to the
// pump's own map chain and okbtn's click still reaches OnOk.
TEST(CNotifyPump, NotifyForAnUnknownVirtualWindowUsesTheOwnMaps) {
    AnyFirstPump pump;
    TestControl okbtn(L"okbtn");
    tagTNotifyUI msg;
    msg.type = L"click";
    msg.virtualWnd = L"settings";
    msg.sender = &okbtn;
    pump.DispatchNotify(msg);
    EXPECT_EQ(pump.log, std::vector<std::wstring>{L"ok click"});
}
