// The game modules as service records name them, declared here until the game-mode code gives the
// enumeration its own home: "durnvale" 0, "classic" 1, "extraction" 2, and Num 3 past the last.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Reflection/EnumInfo.h"

enum class EGameModule : i32 { durnvale = 0, classic = 1, extraction = 2, Num = 3 };
const EnumInfo& EGameModuleInfo();
// The module's name ("Num" for Num, which records write for "no module"); "" for any other value.
const char* EGameModule_ToString(i32 module);
// The module a text names (names joined by "|" combine); `fallback` when it names none.
EGameModule EGameModule_FromString(StringView text, EGameModule fallback);
