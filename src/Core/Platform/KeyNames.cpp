/*
 * Maps key codes to lower-case names and back through one table indexed by code. The table is
 * filled by its constructor on the first lookup and only read afterwards. Code to name is a direct
 * index, name to code a linear scan, and combo text is built from repeated code-to-name lookups.
 */
#include "Core/Platform/KeyNames.h"

namespace {
struct KeyNameTable {
  const char* names[kKeyCodeCount] = {};
  u32 count = 0;

  // Expects a code below kKeyCodeCount that has not been set yet, since `count` goes up on each
  // call.
  void Set(u32 code, const char* name) {
    names[code] = name;
    ++count;
  }

  KeyNameTable() {
    static const char* const kFirst[] = {"backspace", "tab",        "clear",     "enter",   "shift",  "ctrl",
                                         "alt",       "pause",      "capslock",  "numlock", "scroll", "esc",
                                         "space",     "pgup",       "pgdn",      "end",     "home",   "leftarrow",
                                         "uparrow",   "rightarrow", "downarrow", "ins",     "del",    "printscreen"};
    // In this and the following lists the position is the offset from the block's first code, so
    // reordering entries renames keys: "ctrl" at index 5 is code 5, and "a" at index 0 of the
    // letters is code 48.
    for (u32 i = 0; i < 24; ++i) Set(i, kFirst[i]);
    static const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (u32 i = 0; i < 10; ++i) Set(32 + i, kDigits[i]);
    static const char* const kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                           "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    for (u32 i = 0; i < 26; ++i) Set(48 + i, kLetters[i]);
    Set(83, "sleep");
    static const char* const kNum[] = {"num0", "num1", "num2", "num3", "num4", "num5", "num6", "num7", "num8", "num9"};
    for (u32 i = 0; i < 10; ++i) Set(96 + i, kNum[i]);
    Set(106, "mul");
    Set(107, "plus");
    Set(108, "minus");
    Set(109, "dot");
    Set(110, "div");
    static const char* const kF[] = {"f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",  "f8",
                                     "f9",  "f10", "f11", "f12", "f13", "f14", "f15", "f16",
                                     "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24"};
    for (u32 i = 0; i < 24; ++i) Set(112 + i, kF[i]);
    static const char* const kPunct[] = {";", "eq", ",", "-",  ".",          "/",
                                         "~", "[",  "]", "\\", "apostrophe", "international1"};
    for (u32 i = 0; i < 12; ++i) Set(176 + i, kPunct[i]);
    static const char* const kMouse[] = {"mouse1", "mouse2", "mouse3", "mouse4", "mouse5",
                                         "mouse6", "mouse7", "mouse8", "mouse9"};
    for (u32 i = 0; i < 9; ++i) Set(256 + i, kMouse[i]);
    Set(266, "mwheelup");
    Set(267, "mwheeldown");
    static const char* const kPad[] = {
        "gamepad_up", "gamepad_down", "gamepad_left",  "gamepad_right", "gamepad_a",        "gamepad_b",
        "gamepad_x",  "gamepad_y",    "gamepad_lb",    "gamepad_rb",    "gamepad_lt",       "gamepad_rt",
        "gamepad_ls", "gamepad_rs",   "gamepad_start", "gamepad_back",  "gamepad_touchpad", "gamepad_options"};
    // Ends at 288 + 17 = 305, just below kNoKey (306), which keeps a null name; one more pad name
    // would land on it.
    for (u32 i = 0; i < 18; ++i) Set(kGamepadKeyBase + i, kPad[i]);
  }
};

const KeyNameTable& Table() {
  static const KeyNameTable table;
  return table;
}

// Applied only to the caller's text, so a table name holding a capital letter could never match.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

const char* KeyName(u32 code) { return code < kKeyCodeCount ? Table().names[code] : nullptr; }

u16 KeyCodeFromName(StringView name) {
  if (name.empty()) return kNoKey;
  const KeyNameTable& t = Table();
  for (u32 code = 0; code < kKeyCodeCount; ++code) {
    const char* n = t.names[code];
    // Equal length is required first, so the comparison below stays inside `n` and a prefix such
    // as "num" does not match "num0".
    if (!n || std::strlen(n) != name.len) continue;
    u32 i = 0;
    while (i < name.len && Lower(name.ptr[i]) == n[i]) ++i;
    if (i == name.len) return static_cast<u16>(code);
  }
  return kNoKey;
}

StaticString64_t KeyComboToText(const u16* codes, u32 count) {
  StaticString64_t text;
  if (!codes) return text;
  bool first = true;
  for (u32 i = 0; i < count; ++i) {
    const char* name = codes[i] == kNoKey ? nullptr : KeyName(codes[i]);
    if (!name) continue;
    if (!first) text.Append('+');
    text.Append(StringView(name));
    // Cleared only once a name is written, so skipped leading codes leave no stray '+': {306, 5,
    // 48} gives "ctrl+a".
    first = false;
  }
  return text;
}
