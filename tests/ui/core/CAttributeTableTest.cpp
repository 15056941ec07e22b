/*
 * Looks up attribute names in a derived table that holds its own rows and points to a base table.
 * Each row's handler appends its own mark to a MarkedControl, so applying the row that was found
 * shows which row the name resolved to. The test expects names to ignore case unless a row is
 * flagged kExactCase. It expects the derived table's rows to come before the base's, and the first
 * of two same-named rows to win. FindOwn and GetRows are expected to see only the table's own
 * rows.
 */
#include "CAttributeTable.h"

#include "TestControl.h"

#include <gtest/gtest.h>

#include <string>

using SkinUI::CAttributeTable;
using SkinUI::TAttribute;

namespace {

// Each row writes its own mark, so the row a lookup found shows in the log.
class MarkedControl : public TestControl {
public:
    // Each applied row appends its mark here, so the string shows which rows ran and in what
    // order.
    std::wstring marks;
};

void Mark(MarkedControl& control, const wchar_t* mark) {
    control.marks += mark;
}

// Function-local statics are built on their first call. DerivedTable calls BaseTable while it is
// being built, so the base exists before the table that holds its address.
const CAttributeTable& BaseTable() {
    // A null base ends the chain. The unary + turns each captureless lambda into a plain function
    // pointer.
    static const CAttributeTable table(
        nullptr, {
                     {L"width", +[](MarkedControl& c, const wchar_t*) { Mark(c, L"base-width "); }},
                     {L"usertooltip", +[](MarkedControl& c, const wchar_t*) { Mark(c, L"base-tooltip "); },
                      TAttribute::kExactCase},
                     {L"text", +[](MarkedControl& c, const wchar_t*) { Mark(c, L"base-text "); }},
                 });
    return table;
}

const CAttributeTable& DerivedTable() {
    // The "text" row echoes the value it is given. "TEXT" names the same attribute once case is
    // ignored, and the test expects the echoing row, written first, to win.
    static const CAttributeTable table(
        &BaseTable(), {
                          {L"text", +[](MarkedControl& c, const wchar_t* v) { Mark(c, v); }},
                          {L"TEXT", +[](MarkedControl& c, const wchar_t*) { Mark(c, L"second-text "); }},
                          {L"align", +[](MarkedControl& c, const wchar_t*) { Mark(c, L"derived-align "); }},
                      });
    return table;
}

TEST(CAttributeTableTest, NamesIgnoreCaseUnlessExactAndTheClassesOwnRowsComeFirst) {
    struct Row {
        const wchar_t* name;
        const wchar_t* marks; // null: no row takes the name
    };
    const Row rows[] = {
        {L"Width", L"base-width "},
        {L"ALIGN", L"derived-align "},
        {L"Text", L"derived "},             // the class's own row shadows the base's, the first of two wins
        {L"usertooltip", L"base-tooltip "}, // exact-case row, spelt exactly
        {L"UserToolTip", nullptr},          // any other spelling is no row
        {L"widths", nullptr},
        {L"", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name, row.name + wcslen(row.name)));
        const TAttribute* found = DerivedTable().Find(row.name);
        // Found and expected must agree before Apply is called on the found row.
        ASSERT_EQ(row.marks != nullptr, found != nullptr);
        if (found == nullptr)
            continue;
        MarkedControl control;
        // Only the derived "text" row writes out the value it gets, so "derived " in the log shows
        // that row beat the base's "base-text " row.
        found->Apply(control, L"derived ");
        EXPECT_EQ(std::wstring(row.marks), control.marks);
    }
    // FindOwn takes the name together with its hash from CAttributeTable::Hash.
    EXPECT_EQ(nullptr, DerivedTable().FindOwn(L"width", CAttributeTable::Hash(L"width")))
        << "a base row is not the class's own";
    // GetRows lists only the table's own rows: three here, with the shadowed "TEXT" among them and
    // none of the base's.
    ASSERT_EQ(3u, DerivedTable().GetRows().size());
    EXPECT_STREQ(L"align", DerivedTable().GetRows()[2].name) << "rows read in the order written";
}

} // namespace
