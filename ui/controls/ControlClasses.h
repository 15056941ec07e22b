#pragma once

namespace SkinUI {

// Hands this library's class table to the control factory, so layouts can
// name its classes. The program calls it once before its first window.
void RegisterControlClasses();

} // namespace SkinUI
