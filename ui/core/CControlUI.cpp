#include "CControlUI.h"

namespace SkinUI {

CControlUI::~CControlUI() = default;

} // namespace SkinUI
