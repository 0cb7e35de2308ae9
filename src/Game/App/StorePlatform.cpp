/*
 * Keeps one process-wide state and sends requests through Api(), which gives the backend only
 * between start and stop; without one, each operation takes its fallback. Starting also hooks the
 * platform layer's URL opener, keyboard slots, gamepad types and setting changes, and stopping
 * takes the hooks out again. Answers arrive later through the callback entry points: a ticket
 * settles the stored promise, a closed full-screen keyboard hands its text to the stored
 * completion, and the others become events. Unlocked achievements and changed settings only raise
 * flags, which a later call has to act on.
 */
#include "Game/App/StorePlatform.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Platform/Input.h"
#include "Core/Platform/Shell.h"
#include "Engine/Input/Gamepads.h"
#include "Game/App/SteamTimelineListener.h"

namespace {

struct SteamOverlayOpener final : UrlOpener {
  bool Open(const char* url) override { return OpenUrlWithSteamOverlay(url); }
};

struct SteamState {
  bool started = false;
  bool steamDeck = false;
  bool ipcFailureSeen = false;
  bool statsPending = false;
  bool configSaveRequested = false;
  StorePlatformBackend* backend = nullptr;
  // The one pending ticket request; a newer request or a stop releases it, which breaks the
  // earlier caller's future.
  PromiseWriter<String> ticket;
  // Completion of the full-screen input, kept from a successful show until the keyboard closes. It
  // is a plain function pointer, so its context travels in completionUser.
  void (*completion)(const String& text, void* user) = nullptr;
  void* completionUser = nullptr;
  // The platform layer's completion of the text input shown through its keyboard provider.
  void (*platformCompletion)(void* user, StringView text) = nullptr;
  void* platformCompletionUser = nullptr;
  SteamOverlayOpener opener;
};

// A function-local static is built on first use, so callers do not depend on the initialisation
// order of other globals.
SteamState& State() {
  static SteamState state;
  return state;
}

// The backend while started, else null.
StorePlatformBackend* Api() {
  SteamState& s = State();
  return s.started ? s.backend : nullptr;
}

void AbandonTicket() {
  SteamState& s = State();
  // A promise that goes without a result breaks its future (PROMISE_BROKEN).
  s.ticket.Release();
}

// Posted to the queue, unlike the keyboard and overlay events here, which are dispatched directly
// inside the platform's callback.
void PostQuit() {
  Event quit(EVENT_QUIT);
  quit.SetU32(EventField::kPayload, 0);
  EventDispatcher::Instance().Post(quit);  // dropped when 256 events wait
}

// Every change attempt of a user setting asks for a save.
void RequestConfigSave(CVar*) { State().configSaveRequested = true; }

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++prefix, ++text) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *prefix) return false;
  }
  return true;
}

// The platform layer's keyboard slots: its requests go to the store's keyboards, and the full-screen
// input's text comes back to the platform's completion.
bool ShowPlatformKeyboard(void*, const KeyboardRequest& request) {
  SteamState& s = State();
  StoreKeyboardRequest store;
  store.inputKind = request.inputKind;
  store.maxChars = request.maxCharacters;
  store.existingText = String(request.existingText);
  store.description = String(request.description);
  store.x = request.fieldRect.x;
  store.y = request.fieldRect.y;
  store.width = request.fieldRect.width;
  store.height = request.fieldRect.height;
  // The store's completion below captures nothing, as it must convert to a function pointer, so
  // the platform's completion waits in the shared state. A newer request replaces it.
  s.platformCompletion = request.onComplete;
  s.platformCompletionUser = request.completeUser;
  if (request.onComplete)
    store.completion = [](const String& text, void*) {
      SteamState& state = State();
      auto completion = state.platformCompletion;
      void* user = state.platformCompletionUser;
      // Cleared before the call, so that a completion which opens another keyboard does not have
      // its new registration wiped afterwards.
      state.platformCompletion = nullptr;
      state.platformCompletionUser = nullptr;
      if (completion) completion(user, text.View());
    };
  return ShowSteamKeyboard(store);
}

void DismissPlatformKeyboard(void*) { DismissSteamFloatingKeyboard(); }
bool PlatformKeyboardWanted(void*) { return RunningOnSteamDeck(); }

}  // namespace

// A null backend still counts as started: the hooks go in and the operations behind them fall
// back. A later call with another backend is ignored until StopSteamIntegration has run.
void StartSteamIntegration(StorePlatformBackend* backend, bool steamDeck) {
  SteamState& s = State();
  if (s.started) return;
  s.started = true;
  s.backend = backend;
  s.steamDeck = steamDeck;
  s.ipcFailureSeen = false;
  SetUrlOpener(&s.opener);
  SetShowKeyboardProvider(ShowPlatformKeyboard, nullptr);
  SetDismissKeyboardProvider(DismissPlatformKeyboard, nullptr);
  SetKeyboardWantedQuery(PlatformKeyboardWanted, nullptr);
  if (backend && backend->HasInput()) backend->InitInput(false);
  Gamepads::Get().SetTypeProvider([](void*, u32 index) { return GetSteamInputGamepadType(index); }, nullptr);
  SteamTimelineListener::Create();
  CVar::SetArchiveHook(RequestConfigSave);
}

// The archive hook goes before its flag is cleared, so a setting changed during the rest of the
// teardown cannot raise the flag again.
void StopSteamIntegration() {
  SteamState& s = State();
  CVar::SetArchiveHook(nullptr);
  s.configSaveRequested = false;
  SteamTimelineListener::Destroy(SteamTimelineListener::Instance());
  Gamepads::Get().SetTypeProvider(nullptr, nullptr);
  // Only the opener installed here is removed; one that somebody else has set since then stays.
  if (GetUrlOpener() == &s.opener) SetUrlOpener(nullptr);
  SetShowKeyboardProvider(nullptr, nullptr);
  SetDismissKeyboardProvider(nullptr, nullptr);
  SetKeyboardWantedQuery(nullptr, nullptr);
  s.platformCompletion = nullptr;
  s.platformCompletionUser = nullptr;
  // Set before the ticket is broken: code that reacts to the broken promise and asks the store
  // again finds Api() null instead of a backend that is going away.
  s.started = false;
  AbandonTicket();
  s.backend = nullptr;
  s.completion = nullptr;
  s.statsPending = false;
}

// Messages of severity 0 or below are dropped; a null text is logged as an empty one.
void SteamApiWarningHook(i32 severity, const char* text) {
  if (severity > 0) CORE_LOG(LOG_WARNING, "SteamAPI: %s", text ? text : "");
}

bool IsSteamAvailable() {
  StorePlatformBackend* api = Api();
  return api && api->HasUser();
}

bool IsSteamUserLoggedOn() {
  StorePlatformBackend* api = Api();
  return api && api->HasUser() && api->LoggedOn();
}

// Returns 0 for every case without a usable identity, so callers can test this one value. A
// nonzero result also proves that Api() is not null, which the callers below rely on. The low 32
// bits of a Steam id are the account number, so 0x100000000, for example, counts as no user.
u64 GetLoggedOnSteamId() {
  StorePlatformBackend* api = Api();
  if (!api || !api->HasUser() || !api->LoggedOn()) return 0;
  const u64 id = api->SteamId();
  // Asked again after the id: a log-off in between must not hand out a stale id.
  if (!api->LoggedOn() || (id & 0xFFFFFFFFu) == 0) return 0;
  return id;
}

// Without a logged-on user the future has already failed and an earlier request stays untouched.
// Otherwise the earlier request is abandoned first, since the state holds a single promise.
StoreTextFuture RequestWebApiTicket() {
  if (GetLoggedOnSteamId() == 0) return MakeFailedFuture<String>(ErrorCode::STEAM_NOT_LOGGED_IN);
  AbandonTicket();
  Api()->RequestWebApiTicket();
  return State().ticket.GetFuture();
}

// An answer is ignored when no request is pending or the promise already has its result, so a
// repeated callback cannot settle it twice.
void OnWebApiTicket(u32 handle, const u8* ticket, u32 length) {
  PromiseWriter<String>& promise = State().ticket;
  if (!promise.HasState() || promise.HasResult()) return;
  if (handle == 0) {
    promise.SetError(ErrorCode::STEAM_NOT_LOGGED_IN);
    return;
  }
  if (length > kMaxWebApiTicketBytes) length = kMaxWebApiTicketBytes;
  String hex;
  hex.Reserve(length * 2);
  // Two lower-case digits for each byte, with the leading zero kept: the bytes 0x0A 0xFF become
  // "0aff". A ticket at the limit of 2560 bytes gives 5120 characters.
  for (u32 i = 0; i < length; ++i) hex.AppendFormat("%02x", ticket[i]);
  promise.SetValue(static_cast<String&&>(hex));
}

// True means that the platform accepted the achievement, not that it is stored;
// StoreSteamStatsIfPending does that later.
bool UnlockAchievement(const char* name) {
  if (GetLoggedOnSteamId() == 0) return false;
  if (!Api()->SetAchievement(name)) return false;
  State().statsPending = true;
  return true;
}

bool ConfigSaveRequested() { return State().configSaveRequested; }
void ClearConfigSaveRequest() { State().configSaveRequested = false; }
bool RunningOnSteamDeck() { return State().steamDeck; }

// The flag falls only when StoreStats succeeds, so a failed store or a log-off leaves it up for
// the next frame to try again.
void StoreSteamStatsIfPending() {
  SteamState& s = State();
  if (s.statsPending && IsSteamUserLoggedOn() && Api()->StoreStats()) s.statsPending = false;
}

// The overlay takes only http and https addresses, in any letter case; another scheme returns
// false there and is not passed on to the shell. Without a logged-on user or an enabled overlay
// the address goes to OpenUrl.
bool OpenUrlWithSteamOverlay(const char* url) {
  StorePlatformBackend* api = Api();
  if (GetLoggedOnSteamId() != 0 && api->OverlayEnabled()) {
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;
    CORE_LOG(LOG_INFO, "Steam ActivateGameOverlayToWebPage: '%s'", url);
    api->ActivateOverlayToWebPage(url);
    return true;
  }
  OpenUrl(url);
  return true;
}

namespace {

// Password input (kind 3) maps to mode 1, everything else to 0. When the keyboard does not show,
// the stored completion is cleared, so a later close cannot call one left from an earlier request.
bool ShowFullScreenInput(StorePlatformBackend* api, const StoreKeyboardRequest& request) {
  SteamState& s = State();
  const bool shown = api->ShowGamepadTextInput(request.inputKind == 3 ? 1 : 0, request.description.c_str(),
                                               request.maxChars, request.existingText.c_str());
  s.completion = shown ? request.completion : nullptr;
  s.completionUser = shown ? request.user : nullptr;
  return shown;
}

// Numeric input (kind 2) maps to mode 1, everything else to 0. The rectangle is the text field's
// position; the request's completion and existing text play no part here.
bool ShowFloatingInput(StorePlatformBackend* api, const StoreKeyboardRequest& request) {
  return api->ShowFloatingGamepadTextInput(request.inputKind == 2 ? 1 : 0, request.x, request.y, request.width,
                                           request.height);
}

}  // namespace

// A Steam Deck tries the full-screen input first, other machines the floating one. The second is
// tried only when the first reports that it did not show.
bool ShowSteamKeyboard(const StoreKeyboardRequest& request) {
  StorePlatformBackend* api = Api();
  if (!api || !api->HasUser()) return false;
  if (State().steamDeck) return ShowFullScreenInput(api, request) || ShowFloatingInput(api, request);
  return ShowFloatingInput(api, request) || ShowFullScreenInput(api, request);
}

void DismissSteamFloatingKeyboard() {
  if (StorePlatformBackend* api = Api()) api->DismissFloatingGamepadTextInput();
}

// The completion runs on every close. When the input was cancelled, empty, too long or unreadable
// it gets an empty text, so the requester is not left waiting.
void OnBigPictureKeyboardClosed(bool submitted) {
  EventDispatcher::Instance().Dispatch(Event(EVENT_TEXT_INPUT_CLOSED));
  String text;
  StorePlatformBackend* api = Api();
  if (submitted && api) {
    const u32 length = api->EnteredGamepadTextLength();
    if (length == 0) {
      CORE_LOG(LOG_WARNING, "SteamClientCallbacks::OnBigPictureKeyboardClosed GetEnteredGamepadTextLength is 0!");
    } else if (length < kMaxGamepadTextLength) {
      // The length counts the terminator: the buffer holds all of it.
      text.Resize(length);
      if (api->EnteredGamepadTextInput(text.Data(), length)) {
        // Cuts the text at its first terminator: "abc" is reported with length 4, and three
        // characters remain. Had the buffer no terminator, strnlen would stop at its end.
        text.SetLength(static_cast<u32>(strnlen(text.c_str(), length)));
      } else {
        text.Clear();
        CORE_LOG(LOG_WARNING, "SteamClientCallbacks::OnBigPictureKeyboardClosed GetEnteredGamepadTextInput failed!");
      }
    } else {
      CORE_LOG(LOG_WARNING, "SteamClientCallbacks::OnBigPictureKeyboardClosed input is too big!");
    }
  }
  SteamState& s = State();
  if (s.completion) {
    auto completion = s.completion;
    void* user = s.completionUser;
    // Taken out before the call, so the completion may show another full-screen keyboard and
    // register a new one.
    s.completion = nullptr;
    s.completionUser = nullptr;
    completion(text, user);
  }
}

// Repeated failures post a single quit; the mark is reset by the next start.
void OnSteamIpcFailure() {
  SteamState& s = State();
  if (s.ipcFailureSeen) return;
  s.ipcFailureSeen = true;
  PostQuit();
}

void OnSteamShutdown() { PostQuit(); }

void OnSteamOverlayActivated(bool active) {
  EventDispatcher::Instance().Dispatch(Event(active ? EVENT_STORE_OVERLAY_OPENED : EVENT_STORE_OVERLAY_CLOSED));
}

void OnSteamFloatingKeyboardDismissed() { EventDispatcher::Instance().Dispatch(Event(EVENT_FLOATING_KEYBOARD_CLOSED)); }

// Translates the store's controller type into the numbering the gamepad layer gets through its
// type provider: store type 5 (PS4) becomes 3. The result is 0 without an input interface, for an
// index with no store controller behind it, and for types not listed.
u32 GetSteamInputGamepadType(u32 gamepadIndex) {
  StorePlatformBackend* api = Api();
  if (!api || !api->HasInput()) return 0;
  const u64 handle = api->ControllerForGamepadIndex(gamepadIndex);
  if (handle == 0) return 0;
  switch (api->InputTypeForHandle(handle)) {
    case 1: return 10;   // Steam Controller
    case 2: return 5;    // Xbox 360
    case 3: return 6;    // Xbox One
    case 4: return 1;    // generic gamepad
    case 5: return 3;    // PS4
    case 8: return 7;    // Joy-Con pair
    case 9: return 8;    // single Joy-Con
    case 10: return 9;   // Switch Pro
    case 12: return 2;   // PS3
    case 13: return 4;   // PS5
    case 14: return 11;  // Steam Deck
    default: return 0;
  }
}

namespace SteamTimeline {

void SetGameMode(u32 mode) {
  StorePlatformBackend* api = Api();
  if (api && api->HasTimeline()) api->SetTimelineGameMode(mode);
}

void ClearTooltip() {
  StorePlatformBackend* api = Api();
  if (api && api->HasTimeline()) api->ClearTimelineTooltip(0.0f);
}

// The guard for the phase calls below: when it is true, Api() is not null and can be used
// directly.
bool Available() {
  StorePlatformBackend* api = Api();
  return api && api->HasTimeline();
}

void StartGamePhase() {
  if (Available()) Api()->StartTimelineGamePhase();
}

void SetGamePhaseAttribute(const char* group, const char* value) {
  if (Available()) Api()->SetTimelineGamePhaseAttribute(group, value);
}

void AddGamePhaseTag(const char* name) {
  if (Available()) Api()->AddTimelineGamePhaseTag(name);
}

void EndGamePhase() {
  if (Available()) Api()->EndTimelineGamePhase();
}

}  // namespace SteamTimeline
