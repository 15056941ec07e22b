/*
 * Registers the library's controls by name. An array in an anonymous namespace pairs each class
 * name string with NewControl instantiated for that class. RegisterControlClasses hands the whole
 * array to CControlFactory::AddClassTable in one call, and nothing else in the file touches it. A
 * new row's class must be declared through an include above, or the template cannot be
 * instantiated and the file will not compile.
 */
#include "ControlClasses.h"

#include <iterator>

#include "CActiveXUI.h"
#include "CAnimationTabLayoutUI.h"
#include "CBannerLayoutUI.h"
#include "CButtonUI.h"
#include "CChildLayoutUI.h"
#include "CColorPaletteUI.h"
#include "CComboUI.h"
#include "CContainerUI.h"
#include "CControlFactory.h"
#include "CControlUI.h"
#include "CDateTimeUI.h"
#include "CEditUI.h"
#include "CFadeButtonUI.h"
#include "CFlashUI.h"
#include "CGifAnimUI.h"
#include "CGroupBoxUI.h"
#include "CHorizontalLayoutUI.h"
#include "CHotKeyUI.h"
#include "CIPAddressUI.h"
#include "CLabelUI.h"
#include "CListElementUI.h"
#include "CListExUI.h"
#include "CListUI.h"
#include "CMenuUI.h"
#include "COptionUI.h"
#include "CRingUI.h"
#include "CRollTextUI.h"
#include "CProgressUI.h"
#include "CRichEditUI.h"
#include "CScrollBarUI.h"
#include "CSliderUI.h"
#include "CTabLayoutUI.h"
#include "CTextUI.h"
#include "CTileLayoutUI.h"
#include "CTreeViewUI.h"
#include "CVerticalLayoutUI.h"
#include "CWebBrowserUI.h"

namespace SkinUI {

namespace {

// The one place a control class is made known to the layouts: a class that
// lands in this library gets its line here.
const TControlClass kControlClasses[] = {
    {L"CControlUI", &NewControl<CControlUI>},
    {L"CContainerUI", &NewControl<CContainerUI>},
    {L"CScrollBarUI", &NewControl<CScrollBarUI>},
    {L"CHorizontalLayoutUI", &NewControl<CHorizontalLayoutUI>},
    {L"CTabLayoutUI", &NewControl<CTabLayoutUI>},
    {L"CTileLayoutUI", &NewControl<CTileLayoutUI>},
    {L"CChildLayoutUI", &NewControl<CChildLayoutUI>},
    {L"CVerticalLayoutUI", &NewControl<CVerticalLayoutUI>},
    {L"CLabelUI", &NewControl<CLabelUI>},
    {L"CTextUI", &NewControl<CTextUI>},
    {L"CButtonUI", &NewControl<CButtonUI>},
    {L"COptionUI", &NewControl<COptionUI>},
    {L"CCheckBoxUI", &NewControl<CCheckBoxUI>},
    {L"CProgressUI", &NewControl<CProgressUI>},
    {L"CEditUI", &NewControl<CEditUI>},
    {L"CBannerLayoutUI", &NewControl<CBannerLayoutUI>},
    {L"CAnimationTabLayoutUI", &NewControl<CAnimationTabLayoutUI>},
    {L"CFadeButtonUI", &NewControl<CFadeButtonUI>},
    {L"CListUI", &NewControl<CListUI>},
    {L"CListHeaderUI", &NewControl<CListHeaderUI>},
    {L"CListHeaderItemUI", &NewControl<CListHeaderItemUI>},
    {L"CListLabelElementUI", &NewControl<CListLabelElementUI>},
    {L"CListTextElementUI", &NewControl<CListTextElementUI>},
    {L"CListContainerElementUI", &NewControl<CListContainerElementUI>},
    {L"CListExUI", &NewControl<CListExUI>},
    {L"CListContainerHeaderItemUI", &NewControl<CListContainerHeaderItemUI>},
    {L"CListTextExtElementUI", &NewControl<CListTextExtElementUI>},
    {L"CMenuUI", &NewControl<CMenuUI>},
    {L"CComboUI", &NewControl<CComboUI>},
    {L"CComboBoxUI", &NewControl<CComboBoxUI>},
    {L"CMenuElementUI", &NewControl<CMenuElementUI>},
    {L"CActiveXUI", &NewControl<CActiveXUI>},
    {L"CWebBrowserUI", &NewControl<CWebBrowserUI>},
    {L"CFlashUI", &NewControl<CFlashUI>},
    {L"CTreeViewUI", &NewControl<CTreeViewUI>},
    {L"CTreeNodeUI", &NewControl<CTreeNodeUI>},
    {L"CSliderUI", &NewControl<CSliderUI>},
    {L"CGroupBoxUI", &NewControl<CGroupBoxUI>},
    {L"CRollTextUI", &NewControl<CRollTextUI>},
    {L"CRingUI", &NewControl<CRingUI>},
    {L"CIPAddressUI", &NewControl<CIPAddressUI>},
    {L"CIPAddressExUI", &NewControl<CIPAddressExUI>},
    {L"CHotKeyUI", &NewControl<CHotKeyUI>},
    {L"CDateTimeUI", &NewControl<CDateTimeUI>},
    {L"CGifAnimUI", &NewControl<CGifAnimUI>},
    {L"CColorPaletteUI", &NewControl<CColorPaletteUI>},
    {L"CRichEditUI", &NewControl<CRichEditUI>},
};

} // namespace

// The table has static storage duration, so the pointer handed over stays valid for the whole run,
// however long the factory keeps it. A second call passes the same rows again, and what the
// factory does with repeated names is up to the factory.
void RegisterControlClasses() {
    // std::size takes the entry count from the array type at compile time, so adding or removing a
    // row needs no count kept in step by hand.
    CControlFactory::AddClassTable(kControlClasses, std::size(kControlClasses));
}

} // namespace SkinUI
