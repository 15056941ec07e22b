/*
 * Maps tag-derived class names to creator functions for the layout builder. Class tables are
 * recorded in a function-local list that outlives any factory. GetInstance makes the single
 * factory lazily, and its constructor registers every recorded table. AddClassTable also registers
 * a new table at once into a factory that already exists.
 */
#include "CControlFactory.h"

#include <memory>
#include <vector>

namespace SkinUI {

namespace {

struct TClassTable {
    const TControlClass* table;
    std::size_t count;
};

std::vector<TClassTable>& ClassTables() {
    // Function-local, so a table added before any factory exists is kept and registered later.
    static std::vector<TClassTable> tables;
    return tables;
}

std::unique_ptr<CControlFactory>& InstanceSlot() {
    static std::unique_ptr<CControlFactory> instance;
    return instance;
}

} // namespace

CControlFactory* CControlFactory::GetInstance() {
    std::unique_ptr<CControlFactory>& slot = InstanceSlot();
    if (!slot)
        slot.reset(new CControlFactory());
    return slot.get();
}

void CControlFactory::ReleaseInstance() {
    InstanceSlot().reset();
}

void CControlFactory::AddClassTable(const TControlClass* table, std::size_t count) {
    std::vector<TClassTable>& tables = ClassTables();
    for (const TClassTable& known : tables) {
        // Tables are compared by pointer, so the same array added twice is recorded once.
        if (known.table == table)
            return;
    }
    tables.push_back({table, count});
    // Without a live factory, registering waits for the constructor.
    if (InstanceSlot())
        InstanceSlot()->RegisterTable(table, count);
}

CControlFactory::CControlFactory() {
    for (const TClassTable& known : ClassTables())
        RegisterTable(known.table, known.count);
}

CControlFactory::~CControlFactory() = default;

void CControlFactory::RegisterTable(const TControlClass* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        RegisterControl(table[i].className, table[i].create);
}

CControlUI* CControlFactory::CreateControl(const wchar_t* className) const {
    if (className == nullptr)
        return nullptr;
    CWideString key(className);
    // Registration puts keys through the same MakeLower, so "CButtonUI" and "cbuttonui" find one
    // entry.
    key.MakeLower();
    auto found = creators_.find(key);
    return found != creators_.end() ? found->second() : nullptr;
}

void CControlFactory::RegisterControl(const wchar_t* className, ControlCreator creator) {
    if (className == nullptr || creator == nullptr)
        return;
    CWideString key(className);
    key.MakeLower();
    // emplace leaves an existing key untouched, which is why the first creator wins.
    creators_.emplace(key, creator);
}

} // namespace SkinUI
