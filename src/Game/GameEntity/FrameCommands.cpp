/*
 * Turns frame command kinds into names and splits a command's parameter text into tokens, which
 * can then be read as integers. Tokens point into the caller's text instead of copying it, so that
 * text must outlive them. The name table is indexed by the enum value.
 */
#include "Game/GameEntity/FrameCommands.h"

namespace {
const char* const kNames[] = {
    "event",           "sound",           "effect",
    "effect_rot_free", "effect_rot_root", "loop_effect",
    "stop_effect",     "child_sound",     "child_effect",
    "stop_sound",      "child_light",     "set_skin",
    "attack_start",    "attack_stop",     "attack",
    "eject_shell",     "eject_shells",    "step",
    "play_gesture",    "reload",          "stop_all_looped_effect",
};
// Catches a missing or extra name but not two swapped ones: the order must follow EFrameCommand.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<u32>(EFrameCommand::Count));

bool Separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

const char* FrameCommandName(EFrameCommand kind) {
  const u32 k = static_cast<u32>(kind);
  return k < static_cast<u32>(EFrameCommand::Count) ? kNames[k] : nullptr;
}

u32 TokenizeFrameCommand(const char* text, u32 maxTokens, u32 maxChars, FrameCommandTokens& out) {
  if (maxTokens > FrameCommandTokens::kMax) maxTokens = FrameCommandTokens::kMax;
  if (!text) return 0;
  u32 end = 0;
  while (end < maxChars && text[end]) ++end;
  u32 n = 0, i = 0;
  while (n < maxTokens) {
    while (i < end && Separator(text[i])) ++i;
    if (i >= end) break;
    const char c = text[i];
    u32 start = i, stop;
    // A quote also ends a plain token, so a"b c" d gives a, b c and d. An empty pair of quotes
    // gives a token of length 0.
    if (c == '"' || c == '\'') {
      start = ++i;
      while (i < end && text[i] != c) ++i;
      stop = i;
      if (i < end) ++i;  // the closing quote
    } else {
      while (i < end && !Separator(text[i]) && text[i] != '"' && text[i] != '\'') ++i;
      stop = i;
    }
    out.token[n++] = StringView(text + start, stop - start);
  }
  return n;
}

i32 ParseFrameCommandInt(StringView token) {
  u32 i = 0;
  while (i < token.len && Separator(token.ptr[i])) ++i;
  bool negative = false;
  if (i < token.len && (token.ptr[i] == '-' || token.ptr[i] == '+')) negative = token.ptr[i++] == '-';
  i64 v = 0;
  for (; i < token.len && token.ptr[i] >= '0' && token.ptr[i] <= '9'; ++i) {
    v = v * 10 + (token.ptr[i] - '0');
    if (v > 0x7FFFFFFFll) v = 0x80000000ll;  // saturates: a longer number stays out of range
  }
  if (negative) v = -v;
  // The saturated 2147483648 becomes 2147483647 without a minus and exactly -2147483648 with one.
  return v > 0x7FFFFFFFll ? 0x7FFFFFFF : (v < -0x7FFFFFFFll - 1 ? static_cast<i32>(0x80000000u) : static_cast<i32>(v));
}
