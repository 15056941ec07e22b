/*
 * Holds one process-wide modal translation, which starts as the paint managers' TranslateMessage.
 * SetModalTranslation swaps it, treats null as a return to that default, and hands back the
 * previous function so a caller can restore it.
 */
#include "WindowServices.h"

#include "CPaintManagerUI.h"

namespace SkinUI {

namespace {

// The paint managers' accelerators and pre-message handling.
bool TranslateForManagers(MSG* msg) {
    return CPaintManagerUI::TranslateMessage(msg);
}

ModalTranslation g_modalTranslation = TranslateForManagers;

} // namespace

bool TranslateModalMessage(MSG* msg) {
    return g_modalTranslation(msg);
}

ModalTranslation SetModalTranslation(ModalTranslation translation) {
    ModalTranslation previous = g_modalTranslation;
    g_modalTranslation = translation != nullptr ? translation : TranslateForManagers;
    return previous;
}

} // namespace SkinUI
