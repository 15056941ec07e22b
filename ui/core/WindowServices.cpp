#include "WindowServices.h"

namespace SkinUI {

namespace {

// Until a paint manager translates messages, a modal loop dispatches all.
bool DispatchEverything(MSG*) {
    return false;
}

ModalTranslation g_modalTranslation = DispatchEverything;

} // namespace

bool TranslateModalMessage(MSG* msg) {
    return g_modalTranslation(msg);
}

ModalTranslation SetModalTranslation(ModalTranslation translation) {
    ModalTranslation previous = g_modalTranslation;
    g_modalTranslation = translation != nullptr ? translation : DispatchEverything;
    return previous;
}

} // namespace SkinUI
