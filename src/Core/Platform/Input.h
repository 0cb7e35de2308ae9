// Text-input services of the platform layer: clipboard copy, keyboard-layout language and the
// on-screen keyboard hook slots.
//
// Main thread only. Hooks are plain {function, user} slots that a platform integration installs at
// start-up; an empty slot answers "not shown" / "not wanted" and dismissing does nothing.
#pragma once
#include "Core/Platform/Geometry.h"
#include "Core/Text/StaticString.h"

namespace Clipboard {
// Replaces the clipboard's text; nothing when the clipboard cannot be opened (false then).
bool SetText(StringView utf8);
// The clipboard's text (cut at `capacity` - 1 bytes); its length.
u32 GetText(char* out, u32 capacity);
}  // namespace Clipboard
inline bool CopyToClipboard(StringView utf8) { return Clipboard::SetText(utf8); }

// ISO 639 language of the keyboard layout in upper case ("EN"), empty when none.
StaticString8_t GetKeyboardLayoutLanguage();
// The language part of a locale name: "en_US.UTF-8" → "EN"; empty unless it is 2 or 3 ASCII letters
// (so "C" and "POSIX" give none).
StaticString8_t KeyboardLanguageFromLocale(const char* locale);

enum KeyboardInputKind : u32 {
  KEYBOARD_INPUT_NORMAL = 0,
  KEYBOARD_INPUT_NUMERIC = 2,
  KEYBOARD_INPUT_PASSWORD = 3,
};

struct KeyboardRequest {
  u32 inputKind = KEYBOARD_INPUT_NORMAL;  // 2 numeric, 3 password, anything else normal
  u32 maxCharacters = 0;
  StringView existingText;
  StringView description;
  ScreenRect fieldRect;  // the text field on screen
  void (*onComplete)(void* user, StringView text) = nullptr;
  void* completeUser = nullptr;
};

using ShowKeyboardFn = bool (*)(void* user, const KeyboardRequest& request);
using DismissKeyboardFn = void (*)(void* user);
using KeyboardWantedFn = bool (*)(void* user);

void SetShowKeyboardProvider(ShowKeyboardFn fn, void* user);
void SetDismissKeyboardProvider(DismissKeyboardFn fn, void* user);
// Whether an on-screen keyboard is wanted although the input is not a gamepad.
void SetKeyboardWantedQuery(KeyboardWantedFn fn, void* user);

// Whether a keyboard was shown (false without a provider).
bool ShowOnScreenKeyboard(const KeyboardRequest& request);
void DismissOnScreenKeyboard();
bool IsOnScreenKeyboardWanted();
