#pragma once

#include <cstddef>
#include <map>

#include "CWideString.h"

namespace SkinUI {

class CControlUI;

// Makes a new control of one class in its default state.
using ControlCreator = CControlUI* (*)();

// One line of a class table: the class name as the layouts' tags frame it
// ("C" + tag + "UI") and its creator.
struct TControlClass {
    const wchar_t* className;
    ControlCreator create;
};

// Turns the class names the layout builder makes from tags into controls.
// The classes live in the controls library, which the core does not link:
// that library hands its class table over once (AddClassTable), and every
// factory registers the tables' classes when it is made, so a factory made
// again after CPaintManagerUI::Shutdown knows the same classes.
class CControlFactory {
public:
    static CControlFactory* GetInstance();
    // Deletes the factory; the next GetInstance makes a new one.
    static void ReleaseInstance();
    // The table must live as long as the program; adding it twice is harmless.
    static void AddClassTable(const TControlClass* table, std::size_t count);

    virtual ~CControlFactory();
    CControlFactory(const CControlFactory&) = delete;
    CControlFactory& operator=(const CControlFactory&) = delete;

    // Null for a name nobody registered; names are matched ignoring case.
    CControlUI* CreateControl(const wchar_t* className) const;
    // A name already registered keeps its first creator.
    void RegisterControl(const wchar_t* className, ControlCreator creator);

private:
    struct TLess {
        bool operator()(const CWideString& left, const CWideString& right) const {
            return left < right.GetData();
        }
    };

    CControlFactory();
    void RegisterTable(const TControlClass* table, std::size_t count);

    std::map<CWideString, ControlCreator, TLess> creators_;
};

// A creator for a class with a default constructor, for class tables.
template <typename T> CControlUI* NewControl() {
    return new T();
}

} // namespace SkinUI
