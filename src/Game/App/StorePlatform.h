// The store platform (Steam) integration: the user's identity, a web-API ticket for the account
// service, achievements, web pages in the overlay, the on-screen keyboards, the gamepad type of
// store-input controllers, the timeline, and the platform's callbacks turned into application events.
//
// Everything the program asks of the platform goes through `StorePlatformBackend`, the calls this
// program makes and nothing more. No backend is linked on this platform: `StartSteamIntegration`
// without one (or with "-nosteam") leaves every operation on its fallback: URLs go to the shell, no
// keyboard, gamepad type 0, a ticket request fails with STEAM_NOT_LOGGED_IN, achievements false.
// Tests install a fake backend and call the callback entry points as the platform's pump would.
//
// Main thread only; the callbacks run inside the application's callback pump.
#pragma once
#include "Core/Futures/Future.h"
#include "Core/Text/String.h"

// The platform's calls, by the interface that holds them. A backend answers false / 0 for an
// interface it does not have.
class StorePlatformBackend {
 public:
  virtual ~StorePlatformBackend() = default;
  // ISteamUser
  virtual bool HasUser() = 0;
  virtual bool LoggedOn() = 0;
  virtual u64 SteamId() = 0;
  // Starts the ticket request; the answer arrives through `OnWebApiTicket`.
  virtual void RequestWebApiTicket() = 0;
  // ISteamFriends / ISteamUtils
  virtual bool OverlayEnabled() = 0;
  virtual void ActivateOverlayToWebPage(const char* url) = 0;
  // Modes: 0 normal, 1 password (full-screen); 0 single line, 1 numeric (floating).
  virtual bool ShowGamepadTextInput(u32 mode, const char* description, u32 maxChars, const char* existing) = 0;
  virtual bool ShowFloatingGamepadTextInput(u32 mode, i32 x, i32 y, i32 width, i32 height) = 0;
  virtual void DismissFloatingGamepadTextInput() = 0;
  virtual u32 EnteredGamepadTextLength() = 0;
  // `length` bytes of room, terminator included.
  virtual bool EnteredGamepadTextInput(char* buffer, u32 length) = 0;
  // ISteamUserStats
  virtual bool SetAchievement(const char* name) = 0;
  virtual bool StoreStats() = 0;
  // ISteamInput
  virtual bool HasInput() = 0;
  virtual void InitInput(bool explicitRunFrame) = 0;
  virtual u64 ControllerForGamepadIndex(u32 index) = 0;
  virtual u32 InputTypeForHandle(u64 handle) = 0;
  // ISteamTimeline
  virtual bool HasTimeline() = 0;
  virtual void SetTimelineGameMode(u32 mode) = 0;
  virtual void ClearTimelineTooltip(f32 timeOffset) = 0;
  // The timeline's game phases; a backend without them keeps these empty bodies.
  virtual void StartTimelineGamePhase() {}
  virtual void SetTimelineGamePhaseAttribute(const char* group, const char* value) {
    (void)group;
    (void)value;
  }
  virtual void AddTimelineGamePhaseTag(const char* name) { (void)name; }
  virtual void EndTimelineGamePhase() {}
};

// A request of the platform layer's text input.
struct StoreKeyboardRequest {
  u32 inputKind = 0;  // 2 numeric, 3 password, other normal
  u32 maxChars = 0;
  String existingText;
  String description;
  i32 x = 0, y = 0, width = 0, height = 0;
  void (*completion)(const String& text, void* user) = nullptr;
  void* user = nullptr;
};

using StoreTextFuture = Future<String>;

// ---- life
// Once; a second call does nothing. `backend` null: no platform (the fallbacks). `steamDeck`: the
// flag the platform-services stage recorded.
void StartSteamIntegration(StorePlatformBackend* backend, bool steamDeck = false);
void StopSteamIntegration();

// ---- queries and requests
void SteamApiWarningHook(i32 severity, const char* text);
bool IsSteamAvailable();
bool IsSteamUserLoggedOn();
u64 GetLoggedOnSteamId();
StoreTextFuture RequestWebApiTicket();
bool UnlockAchievement(const char* name);
// Frame handler: stores the pending statistics while logged on.
void StoreSteamStatsIfPending();
// A user setting changed since the request was last cleared (the integration's configuration-save
// hook, installed while started); the frame handler saves on a Steam Deck and clears the request.
bool ConfigSaveRequested();
void ClearConfigSaveRequest();
bool RunningOnSteamDeck();
bool OpenUrlWithSteamOverlay(const char* url);
bool ShowSteamKeyboard(const StoreKeyboardRequest& request);
void DismissSteamFloatingKeyboard();
u32 GetSteamInputGamepadType(u32 gamepadIndex);
namespace SteamTimeline {
void SetGameMode(u32 mode);
void ClearTooltip();
// True while started with a backend that has the timeline interface; the calls below do nothing otherwise.
bool Available();
void StartGamePhase();
void SetGamePhaseAttribute(const char* group, const char* value);
void AddGamePhaseTag(const char* name);
void EndGamePhase();
}  // namespace SteamTimeline

// ---- the platform's callbacks (what the registered callback objects do)
void OnSteamIpcFailure();
void OnSteamShutdown();
void OnSteamOverlayActivated(bool active);
void OnSteamFloatingKeyboardDismissed();
void OnBigPictureKeyboardClosed(bool submitted);
// `handle` 0: the request failed. At most 2560 bytes of the ticket are used.
void OnWebApiTicket(u32 handle, const u8* ticket, u32 length);

inline constexpr u32 kMaxGamepadTextLength = 4098;
inline constexpr u32 kMaxWebApiTicketBytes = 2560;
