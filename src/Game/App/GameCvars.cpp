/*
 * Reads console variables by name at run time and turns the first two letters of a locale text
 * into a language id.
 */
#include "Game/App/GameCvars.h"

#include <cstdlib>

#include "Core/Console/CVar.h"

i32 GameCvarInt(const char* name, i32 fallback) {
  CVar* v = CVar::Find(name);
  if (!v) return fallback;
  // A float is cut toward zero: 2.9 gives 2.
  if (v->Type() == CVAR_FLOAT) return static_cast<i32>(v->Float());
  if (v->Type() == CVAR_INT) return v->Int();
  return fallback;
}

u32 LanguageOfLocale(StringView locale) {
  if (locale.len < 2) return 0;
  const char a = locale.ptr[0], b = locale.ptr[1];
  auto is = [&](char x, char y) { return a == x && b == y; };
  if (is('z', 'h')) {
    // The region begins after the separator: "zh_TW" gives "TW", then 7.
    const StringView region = locale.len >= 5 ? StringView(locale.ptr + 3, 2) : StringView();
    if (region == StringView("TW") || region == StringView("HK")) return 7;
    if (region == StringView("CN") || region == StringView("SG")) return 6;
    return 0;
  }
  if (is('d', 'e')) return 1;
  if (is('e', 's')) return 4;
  if (is('f', 'r')) return 2;
  if (is('i', 't')) return 3;
  if (is('j', 'a')) return 8;
  if (is('k', 'o')) return 9;
  if (is('r', 'u')) return 5;
  return 0;
}

u32 SystemUiLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // The first non-empty variable decides, even when its language maps to 0.
    if (v && v[0]) return LanguageOfLocale(v);
  }
  return 0;
}
