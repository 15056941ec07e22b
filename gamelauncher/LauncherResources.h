#pragma once

#include <string>

// Points the UI framework at the skin zip among the program's resources and
// registers its res.xml.
void InitResource();
// The skin's "zh_CN" language file as UTF-8 text; empty when it is missing.
std::string GetCurrLanguageValue();
// The language text of an id in the loaded language file; any thread.
std::wstring LanguageText(const wchar_t* id);
