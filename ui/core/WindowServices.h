#pragma once

#include <windows.h>

namespace SkinUI {

// The translation a modal loop offers each message to before dispatching it
// (true: consumed, not to be dispatched): the paint managers' accelerators
// and pre-message filters.
bool TranslateModalMessage(MSG* msg);

// Replaces the modal translation; answers the previous one.
using ModalTranslation = bool (*)(MSG* msg);
ModalTranslation SetModalTranslation(ModalTranslation translation);

} // namespace SkinUI
