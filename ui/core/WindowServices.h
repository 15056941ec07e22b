#pragma once

#include <windows.h>

namespace SkinUI {

// What the native window wrapper asks of the paint manager: the module that
// owns window classes and resources, and the translation a modal loop offers
// each message to (true: consumed, not to be dispatched).
HINSTANCE FrameworkInstance();
bool TranslateModalMessage(MSG* msg);

// Replaces the modal translation; answers the previous one.
using ModalTranslation = bool (*)(MSG* msg);
ModalTranslation SetModalTranslation(ModalTranslation translation);

} // namespace SkinUI
