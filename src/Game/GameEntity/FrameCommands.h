// Frame commands of animation sequences: at a moment of a sequence (normalised time) the entity that
// plays it carries out a command such as a sound at a bone. The window of a step picks the commands
// that fire; their parameter text splits into tokens.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

enum class EFrameCommand : u32 {
  Event = 0,
  Sound,
  Effect,
  EffectRotFree,
  EffectRotRoot,
  LoopEffect,
  StopEffect,
  ChildSound,
  ChildEffect,
  StopSound,
  ChildLight,
  SetSkin,
  AttackStart,
  AttackStop,
  Attack,
  EjectShell,
  EjectShells,
  Step,
  PlayGesture,
  Reload,
  StopAllLoopedEffect,
  Count
};

struct FrameCommand {
  f32 time = 0.0f;  // normalised sequence time
  EFrameCommand kind = EFrameCommand::Event;
  const char* parameters = nullptr;  // null counts as empty
};

// The name of a kind ("event" ... "stop_all_looped_effect"); null outside the table.
const char* FrameCommandName(EFrameCommand kind);

// Up to `maxTokens` tokens of the first `maxChars` characters of `text` (null: none). A token starts at
// a character that is not a blank, tab, line feed or carriage return; one that starts with a double or
// single quote runs to the same quote (dropped) or the end, any other to the next separator or quote.
// Returns the number of tokens found.
struct FrameCommandTokens {
  static constexpr u32 kMax = 32;
  StringView token[kMax];
};
u32 TokenizeFrameCommand(const char* text, u32 maxTokens, u32 maxChars, FrameCommandTokens& out);
// Decimal integer: leading separators and one sign allowed, stops at the first non-digit; no digits: 0.
i32 ParseFrameCommandInt(StringView token);

// The commands of a sequence that fire in the step from `from` to `to` (normalised); a step with
// from > to wrapped around the end of a looping sequence. For each, `fire(command, delta)` with the
// normalised time since its moment.
template <class Fire>
void ForEachFiringCommand(const FrameCommand* commands, u32 count, f32 from, f32 to, Fire&& fire) {
  for (u32 i = 0; i < count; ++i) {
    const f32 t = commands[i].time;
    if (from <= to) {
      if (from <= t && t < to) fire(commands[i], to - t);
    } else if (t < to) {
      fire(commands[i], to - t);
    } else if (t >= from) {
      fire(commands[i], to + 1.0f - t);
    }
  }
}
