/*
 * Forwards clipboard and keyboard-layout calls to the current platform backend, and routes
 * on-screen keyboard calls through three hook slots held in one file-local record. The setters
 * fill the slots, and the show, dismiss and wanted calls read them at call time, so a later setter
 * call replaces the earlier hook. Locale parsing stands apart and touches no shared state.
 */
#include "Core/Platform/Input.h"

#include "Core/Base/Assert.h"
#include "Core/Platform/Platform.h"
#include "Core/Threading/ThreadRecord.h"

namespace {
struct KeyboardHooks {
  ShowKeyboardFn show = nullptr;
  void* showUser = nullptr;
  DismissKeyboardFn dismiss = nullptr;
  void* dismissUser = nullptr;
  KeyboardWantedFn wanted = nullptr;
  void* wantedUser = nullptr;
} g_keyboard;
}  // namespace

bool Clipboard::SetText(StringView utf8) { return Platform::Backend().SetClipboardText(utf8); }

u32 Clipboard::GetText(char* out, u32 capacity) { return Platform::Backend().GetClipboardText(out, capacity); }

StaticString8_t KeyboardLanguageFromLocale(const char* locale) {
  StaticString8_t out;
  if (!locale) return out;
  // Counts the characters before the first '_', '.', '@' or '-'; the rest is ignored. "pt-BR"
  // gives n = 2 and "PT", while "POSIX" gives n = 5 and an empty result.
  u32 n = 0;
  while (locale[n] && locale[n] != '_' && locale[n] != '.' && locale[n] != '@' && locale[n] != '-') ++n;
  if (n < 2 || n > 3) return out;
  for (u32 i = 0; i < n; ++i) {
    char c = locale[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') {
      // Drops letters already appended, so "e1" yields nothing rather than "E".
      out.Clear();
      return out;
    }
    out.Append(c);
  }
  return out;
}

StaticString8_t GetKeyboardLayoutLanguage() {
  // Main thread only; unchecked until start-up has recorded the main thread.
  CORE_CHECK(MainThreadId == 0 || IsMainThread());
  StaticString8_t out;
  Platform::Backend().GetKeyboardLayoutLanguage(out);
  return out;
}

void SetShowKeyboardProvider(ShowKeyboardFn fn, void* user) {
  g_keyboard.show = fn;
  g_keyboard.showUser = user;
}

void SetDismissKeyboardProvider(DismissKeyboardFn fn, void* user) {
  g_keyboard.dismiss = fn;
  g_keyboard.dismissUser = user;
}

void SetKeyboardWantedQuery(KeyboardWantedFn fn, void* user) {
  g_keyboard.wanted = fn;
  g_keyboard.wantedUser = user;
}

bool ShowOnScreenKeyboard(const KeyboardRequest& request) {
  return g_keyboard.show ? g_keyboard.show(g_keyboard.showUser, request) : false;
}

void DismissOnScreenKeyboard() {
  if (g_keyboard.dismiss) g_keyboard.dismiss(g_keyboard.dismissUser);
}

bool IsOnScreenKeyboardWanted() { return g_keyboard.wanted ? g_keyboard.wanted(g_keyboard.wantedUser) : false; }
