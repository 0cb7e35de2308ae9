// Reading console variables that other modules declare (the game's variable tables), by name, and the
// user-interface language of the system.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

// The integer value of the named variable, or `fallback` when no module declared it.
i32 GameCvarInt(const char* name, i32 fallback);

// The language id of a locale text such as "de_DE.UTF-8" by the system-language table: Chinese gives 6
// for the mainland and 7 for Taiwan, German 1, Spanish 4, French 2, Italian 3, Japanese 8, Korean 9,
// Russian 5, anything else 0.
u32 LanguageOfLocale(StringView locale);
// LC_ALL, else LC_MESSAGES, else LANG.
u32 SystemUiLanguage();
