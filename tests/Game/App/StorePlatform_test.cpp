// The store-platform integration over a fake backend, and its fallbacks without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Platform/Input.h"
#include "Core/Platform/Shell.h"
#include "Game/App/StorePlatform.h"
#include "Game/App/SteamTimelineListener.h"
#include "LevelTestSupport.h"

namespace Game_App_StorePlatform_test {
namespace {

// A store back end whose answers are plain fields a test can change at any moment. Actions are
// written to calls as short texts in the order they arrive, so a test can compare a whole
// sequence; pure queries leave no entry there.
struct FakeStore : StorePlatformBackend {
  bool user = true, loggedOn = true, overlay = true, input = true, timeline = true;
  u64 id = 0x0110000100000042ull;
  bool fullScreenOk = true, floatingOk = true, textOk = true;
  // Set apart from enteredText, so the length reported and the copy of the text can be made to
  // fail independently.
  u32 textLength = 0;
  std::string enteredText;
  std::vector<std::string> calls;
  u32 controllerType = 0;

  bool HasUser() override { return user; }
  bool LoggedOn() override { return loggedOn; }
  u64 SteamId() override { return id; }
  void RequestWebApiTicket() override { calls.push_back("ticket"); }
  bool OverlayEnabled() override { return overlay; }
  void ActivateOverlayToWebPage(const char* url) override { calls.push_back(std::string("overlay ") + url); }
  // Logs the attempt before answering, so a refused keyboard still shows up in calls and the order
  // of fallbacks can be checked.
  bool ShowGamepadTextInput(u32 mode, const char*, u32, const char*) override {
    calls.push_back("full " + std::to_string(mode));
    return fullScreenOk;
  }
  bool ShowFloatingGamepadTextInput(u32 mode, i32, i32, i32, i32) override {
    calls.push_back("floating " + std::to_string(mode));
    return floatingOk;
  }
  void DismissFloatingGamepadTextInput() override { calls.push_back("dismiss"); }
  u32 EnteredGamepadTextLength() override { return textLength; }
  bool EnteredGamepadTextInput(char* buffer, u32 length) override {
    // The terminator needs room too: 4096 characters fit a buffer of 4097 and no smaller one.
    if (!textOk || enteredText.size() + 1 > length) return false;
    std::memcpy(buffer, enteredText.c_str(), enteredText.size() + 1);
    return true;
  }
  bool SetAchievement(const char* name) override {
    calls.push_back(std::string("achievement ") + name);
    return true;
  }
  bool StoreStats() override {
    calls.push_back("store");
    return true;
  }
  bool HasInput() override { return input; }
  void InitInput(bool explicitRunFrame) override { calls.push_back(explicitRunFrame ? "input 1" : "input 0"); }
  // Only index 0 has a controller; any other index gets handle 0, which stands for none.
  u64 ControllerForGamepadIndex(u32 index) override { return index == 0 ? 77 : 0; }
  u32 InputTypeForHandle(u64) override { return controllerType; }
  bool HasTimeline() override { return timeline; }
  void SetTimelineGameMode(u32 mode) override { calls.push_back("mode " + std::to_string(mode)); }
  void ClearTimelineTooltip(f32) override { calls.push_back("tooltip"); }
  void StartTimelineGamePhase() override { calls.push_back("phase start"); }
  void SetTimelineGamePhaseAttribute(const char* group, const char* value) override {
    calls.push_back(std::string("attribute ") + group + " " + value);
  }
  void AddTimelineGamePhaseTag(const char* name) override { calls.push_back(std::string("tag ") + name); }
  void EndTimelineGamePhase() override { calls.push_back("phase end"); }
};

// Records the types of the four store events it hears. It subscribes itself by address when built
// and unsubscribes when destroyed, so it must not be moved while alive, and each instance takes
// one listener slot of the dispatcher.
struct EventLog : IEventListener {
  std::vector<u32> types;
  EventLog() {
    for (u32 t : {EVENT_STORE_OVERLAY_OPENED, EVENT_STORE_OVERLAY_CLOSED, EVENT_TEXT_INPUT_CLOSED,
                  EVENT_FLOATING_KEYBOARD_CLOSED})
      EventDispatcher::Instance().Subscribe(this, t);
  }
  ~EventLog() override { EventDispatcher::Instance().Unsubscribe(this); }
  void OnEvent(const Event& e) override { types.push_back(e.Type()); }
};

class StorePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    EventDispatcher::Instance().Reset();
  }
  // Runs before the fixture's members are destroyed, so the integration is stopped while m_store
  // still exists. Tests that stopped it themselves pass through a second stop here.
  void TearDown() override {
    StopSteamIntegration();
    EventDispatcher::Instance().Reset();
  }
  FakeStore m_store;
};

TEST_F(StorePlatformTest, WithoutBackendEverythingFallsBack) {
  LogLines log;
  // Starting with a null back end still installs the URL opener, checked below; only the store's
  // own services are absent.
  StartSteamIntegration(nullptr);
  EXPECT_FALSE(IsSteamAvailable());
  EXPECT_FALSE(IsSteamUserLoggedOn());
  EXPECT_EQ(GetLoggedOnSteamId(), 0u);
  // With nobody to ask, the future comes back already answered, so a caller never waits for a
  // ticket that can't arrive.
  StoreTextFuture ticket = RequestWebApiTicket();
  ASSERT_TRUE(ticket.IsReady());
  EXPECT_EQ(ticket.Code(), ErrorCode::STEAM_NOT_LOGGED_IN);
  EXPECT_FALSE(UnlockAchievement("WIN"));
  EXPECT_FALSE(ShowSteamKeyboard(StoreKeyboardRequest{}));
  EXPECT_EQ(GetSteamInputGamepadType(0), 0u);
  DismissSteamFloatingKeyboard();
  SteamTimeline::SetGameMode(1);
  // The installed opener hands the address to the shell.
  ASSERT_NE(GetUrlOpener(), nullptr);
  EXPECT_TRUE(OpenUrlWithOpener("https://example.invalid/page"));
  EXPECT_TRUE(log.Has("System open URL: 'https://example.invalid/page'", LOG_INFO));
  StopSteamIntegration();
  EXPECT_EQ(GetUrlOpener(), nullptr);
}

TEST_F(StorePlatformTest, IdentityQueries) {
  struct Case {
    bool user, loggedOn;
    u64 id;
    bool available, logged;
    u64 expected;
  };
  // The account part is the low 32 bits: 0x42 in the first row, 0 in the second, where the id is
  // reported as 0 although the user counts as logged on. In the last row the missing user
  // outweighs loggedOn being true.
  const Case cases[] = {
      {true, true, 0x0110000100000042ull, true, true, 0x0110000100000042ull},
      {true, true, 0x0110000100000000ull, true, true, 0},  // no account part
      {true, false, 0x0110000100000042ull, true, false, 0},
      {false, true, 0x0110000100000042ull, false, false, 0},
  };
  // The integration is started once and the fields change under it, so each query has to ask the
  // back end again instead of keeping an earlier answer.
  StartSteamIntegration(&m_store);
  for (const Case& c : cases) {
    m_store.user = c.user;
    m_store.loggedOn = c.loggedOn;
    m_store.id = c.id;
    EXPECT_EQ(IsSteamAvailable(), c.available);
    EXPECT_EQ(IsSteamUserLoggedOn(), c.logged);
    EXPECT_EQ(GetLoggedOnSteamId(), c.expected);
  }
}

TEST_F(StorePlatformTest, WebApiTicket) {
  StartSteamIntegration(&m_store);
  StoreTextFuture first = RequestWebApiTicket();
  // Only one ticket request can wait at a time: the second takes the place of the first, whose
  // future is broken at once instead of being left pending.
  StoreTextFuture second = RequestWebApiTicket();
  ASSERT_TRUE(first.IsReady());
  EXPECT_EQ(first.Code(), ErrorCode::PROMISE_BROKEN);
  EXPECT_FALSE(second.IsReady());
  // Each byte becomes two lower-case hex digits with leading zeros kept, so 0x0a, 0xff, 0x00 give
  // the six characters 0aff00; the zero byte doesn't end the text.
  const u8 bytes[] = {0x0a, 0xff, 0x00};
  OnWebApiTicket(5, bytes, 3);
  ASSERT_TRUE(second.IsReady());
  ASSERT_EQ(second.Code(), ErrorCode::OK);
  EXPECT_STREQ(second.GetResult().Value().c_str(), "0aff00");
  OnWebApiTicket(6, bytes, 1);  // a second answer is ignored
  EXPECT_STREQ(second.GetResult().Value().c_str(), "0aff00");

  StoreTextFuture third = RequestWebApiTicket();
  // An answer of zeros without bytes fails the waiting request with the same code a caller gets
  // when there is no back end.
  OnWebApiTicket(0, nullptr, 0);
  EXPECT_EQ(third.Code(), ErrorCode::STEAM_NOT_LOGGED_IN);
}

TEST_F(StorePlatformTest, OverlayUrls) {
  LogLines log;
  StartSteamIntegration(&m_store);
  // The scheme is matched without regard to case, but the address is passed on exactly as written.
  EXPECT_TRUE(OpenUrlWithSteamOverlay("HTTPS://Example.invalid/Path"));
  EXPECT_EQ(m_store.calls.back(), "overlay HTTPS://Example.invalid/Path");
  EXPECT_TRUE(log.Has("Steam ActivateGameOverlayToWebPage: 'HTTPS://Example.invalid/Path'", LOG_INFO));
  m_store.calls.clear();
  // A file address and a scheme with nothing after its colon are refused before the back end is
  // asked, which is why calls stays empty.
  EXPECT_FALSE(OpenUrlWithSteamOverlay("file:///etc/passwd"));
  EXPECT_FALSE(OpenUrlWithSteamOverlay("http:"));
  EXPECT_TRUE(m_store.calls.empty());
  m_store.overlay = false;
  // With the overlay switched off the address goes to the system opener, and the call still counts
  // as a success.
  EXPECT_TRUE(OpenUrlWithSteamOverlay("ftp://shell.invalid/"));
  EXPECT_TRUE(log.Has("System open URL: 'ftp://shell.invalid/'", LOG_INFO));
}

TEST_F(StorePlatformTest, KeyboardStrategies) {
  struct Case {
    bool deck, fullOk, floatingOk;
    u32 kind;
    bool shown;
    std::vector<std::string> calls;
  };
  // Without a deck the floating keyboard is tried first and the full-screen one after it; on a
  // deck the order is reversed. The mode depends on both the input kind and the keyboard: kind 2
  // is floating 1 but full 0, while kind 3 is floating 0 but full 1. The second keyboard is asked
  // only when the first refuses, and the last row fails because both do.
  const Case cases[] = {
      {false, true, true, 2, true, {"floating 1"}},
      {false, true, false, 3, true, {"floating 0", "full 1"}},
      {true, true, true, 0, true, {"full 0"}},
      {true, false, true, 2, true, {"full 0", "floating 1"}},
      {true, false, false, 0, false, {"full 0", "floating 0"}},
  };
  for (const Case& c : cases) {
    StartSteamIntegration(&m_store, c.deck);
    m_store.fullScreenOk = c.fullOk;
    m_store.floatingOk = c.floatingOk;
    // Starting has already logged the input set-up, which isn't part of the sequence compared.
    m_store.calls.clear();
    StoreKeyboardRequest request;
    request.inputKind = c.kind;
    EXPECT_EQ(ShowSteamKeyboard(request), c.shown);
    EXPECT_EQ(m_store.calls, c.calls);
    // The deck flag is given at the start, so every row needs a stop and a fresh start.
    StopSteamIntegration();
  }
}

// The platform layer's keyboard slots are the store's while it runs: a request shows the store's
// keyboard (on a deck the full-screen input, whose text reaches the platform's completion), dismissing
// closes the floating one, and the deck wants a keyboard; stopped, the slots are empty again.
TEST_F(StorePlatformTest, ThePlatformKeyboardSlotsAreTheStores) {
  StartSteamIntegration(&m_store, true);
  EXPECT_TRUE(IsOnScreenKeyboardWanted());
  std::string received = "unset";
  KeyboardRequest request;
  request.inputKind = KEYBOARD_INPUT_PASSWORD;
  request.completeUser = &received;
  // The platform's completion takes the user pointer first and a StringView, the store's own takes
  // a String first, so the text has to be carried from one form to the other on its way here.
  request.onComplete = [](void* user, StringView text) { *static_cast<std::string*>(user) = std::string(text.sv()); };
  // Three letters and the terminator.
  m_store.textLength = 4;
  m_store.enteredText = "abc";
  EXPECT_TRUE(ShowOnScreenKeyboard(request));
  OnBigPictureKeyboardClosed(true);
  EXPECT_EQ(received, "abc");
  DismissOnScreenKeyboard();
  // The first entry comes from starting the integration, the second from the password kind, which
  // asks for full-screen mode 1, and the last from the dismissal.
  EXPECT_EQ(m_store.calls, (std::vector<std::string>{"input 0", "full 1", "dismiss"}));
  StopSteamIntegration();

  StartSteamIntegration(nullptr);
  EXPECT_FALSE(ShowOnScreenKeyboard(request)) << "no store: no keyboard";
  EXPECT_FALSE(IsOnScreenKeyboardWanted());
  StopSteamIntegration();
  // Started and stopped with a working store, so a slot left filled would show up as an entry in
  // m_store.calls.
  StartSteamIntegration(&m_store, true);
  StopSteamIntegration();
  m_store.calls.clear();
  EXPECT_FALSE(ShowOnScreenKeyboard(request));
  EXPECT_FALSE(IsOnScreenKeyboardWanted());
  EXPECT_TRUE(m_store.calls.empty());
}

// The entered text's length counts its terminator; the buffer holds it whole.
TEST_F(StorePlatformTest, FullScreenTextReachesTheCompletion) {
  struct Case {
    u32 length;  // with the terminator
    bool submitted;
    bool textOk;
    bool expectText;
    const char* warning;
  };
  // The limit is 4097 with the terminator, so 4096 characters pass and 4097 don't. The last row is
  // a cancelled input: its text is available, yet it isn't delivered.
  const Case cases[] = {
      {4097, true, true, true, nullptr},
      {4098, true, true, false, "input is too big!"},
      {0, true, true, false, "GetEnteredGamepadTextLength is 0!"},
      {6, true, false, false, "GetEnteredGamepadTextInput failed!"},
      {6, false, true, false, nullptr},
  };
  for (const Case& c : cases) {
    LogLines log;
    EventLog events;
    StartSteamIntegration(&m_store, true);
    m_store.textLength = c.length;
    m_store.textOk = c.textOk;
    // One character shorter than the reported length, which includes the terminator. Length 0 is
    // handled apart because the unsigned subtraction would wrap round to a huge count.
    m_store.enteredText = std::string(c.length ? c.length - 1 : 0, 'k');
    std::string received = "unset";
    StoreKeyboardRequest request;
    request.user = &received;
    request.completion = [](const String& text, void* user) { *static_cast<std::string*>(user) = text.c_str(); };
    ASSERT_TRUE(ShowSteamKeyboard(request));
    OnBigPictureKeyboardClosed(c.submitted);
    // The closing event is sent in every row, also when the input was cancelled or its text
    // couldn't be fetched.
    EXPECT_EQ(events.types, (std::vector<u32>{EVENT_TEXT_INPUT_CLOSED}));
    // On failure the completion still runs, with an empty text; had it been skipped, received
    // would still read "unset".
    EXPECT_EQ(received, c.expectText ? m_store.enteredText : std::string()) << c.length;
    // A null warning means that the row doesn't look at the log.
    if (c.warning) {
      EXPECT_TRUE(log.Has(std::string("SteamClientCallbacks::OnBigPictureKeyboardClosed ") + c.warning, LOG_WARNING));
    }
    received = "unset";
    OnBigPictureKeyboardClosed(true);  // the completion was cleared
    EXPECT_EQ(received, "unset");
    StopSteamIntegration();
  }
}

TEST_F(StorePlatformTest, CallbacksBecomeEvents) {
  EventLog events;
  StartSteamIntegration(&m_store);
  OnSteamOverlayActivated(true);
  OnSteamOverlayActivated(false);
  OnSteamFloatingKeyboardDismissed();
  // These three have reached the listener by the time their callbacks return, without the test
  // pumping any queue. The failures below are looked for among the posted events instead.
  EXPECT_EQ(events.types,
            (std::vector<u32>{EVENT_STORE_OVERLAY_OPENED, EVENT_STORE_OVERLAY_CLOSED, EVENT_FLOATING_KEYBOARD_CLOSED}));
  OnSteamIpcFailure();
  OnSteamIpcFailure();  // the first time only
  EXPECT_EQ(EventDispatcher::Instance().PostedCount(), 1u);
  OnSteamShutdown();
  OnSteamShutdown();
  // One event from the two IPC failures and one from each of the two shutdown calls make three:
  // unlike the failure, a shutdown isn't limited to the first time.
  EXPECT_EQ(EventDispatcher::Instance().PostedCount(), 3u);
}

TEST_F(StorePlatformTest, GamepadTypesAchievementsTimeline) {
  StartSteamIntegration(&m_store);
  EXPECT_EQ(m_store.calls.front(), "input 0");
  // Each pair is the type the back end reports and the code expected for it. Type 6 and the
  // unknown 99 both end as 0, the value also returned without a back end.
  const std::pair<u32, u32> types[] = {{1, 10}, {2, 5},  {3, 6},  {4, 1},  {5, 3},   {6, 0}, {8, 7},
                                       {9, 8},  {10, 9}, {12, 2}, {13, 4}, {14, 11}, {99, 0}};
  for (auto [steam, code] : types) {
    m_store.controllerType = steam;
    EXPECT_EQ(GetSteamInputGamepadType(0), code) << steam;
  }
  EXPECT_EQ(GetSteamInputGamepadType(1), 0u);  // no controller at that index

  m_store.calls.clear();
  EXPECT_TRUE(UnlockAchievement("FIRST_WIN"));
  // Unlocking only leaves the stats pending; they are sent here, so several unlocks can share one
  // store call. The second call finds nothing pending.
  StoreSteamStatsIfPending();
  StoreSteamStatsIfPending();  // stored once
  SteamTimeline::SetGameMode(2);
  SteamTimeline::ClearTooltip();
  m_store.timeline = false;
  SteamTimeline::SetGameMode(3);
  // Mode 3 is missing because the timeline was switched off before it was set.
  EXPECT_EQ(m_store.calls, (std::vector<std::string>{"achievement FIRST_WIN", "store", "mode 2", "tooltip"}));
}

TEST_F(StorePlatformTest, TimelineListenerHearsTheThreeBattleEventsOnly) {
  StartSteamIntegration(&m_store);
  SteamTimelineListener* listener = SteamTimelineListener::Instance();
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->Dispatcher(), &EventDispatcher::Instance());
  // Goes through every event type, so a subscription too many fails the test just as a missing one
  // does.
  for (u32 type = 0; type < EventDispatcher::kMaxEventTypes; ++type) {
    const bool wanted = type == EVENT_LEVEL_STARTED || type == EVENT_LEVEL_LOAD_BEGIN || type == EVENT_NOTIFY;
    EXPECT_EQ(EventDispatcher::Instance().IsSubscribed(listener, type), wanted) << type;
  }

  struct Case {
    const char* why;
    bool battle;
    bool reachedResult;
    u32 type;
    std::vector<std::string> calls;
  };
  // Mode and map are written only for a known battle, the score in both cases. The unfinished tag
  // needs a known battle that hasn't reached its result, and it comes before the phase is ended.
  const Case cases[] = {
      {"a level starts without a known battle",
       false,
       false,
       EVENT_LEVEL_STARTED,
       {"phase start", "attribute score 0"}},
      {"a level starts in a battle",
       true,
       false,
       EVENT_LEVEL_STARTED,
       {"phase start", "attribute mode Brawl", "attribute map harbour", "attribute score 0"}},
      {"the next load after an unfinished battle",
       true,
       false,
       EVENT_LEVEL_LOAD_BEGIN,
       {"tag unfinished", "phase end"}},
      {"the next load after a finished battle", true, true, EVENT_LEVEL_LOAD_BEGIN, {"phase end"}},
      {"the next load without a known battle", false, false, EVENT_LEVEL_LOAD_BEGIN, {"phase end"}},
      {"a loading screen", false, false, EVENT_NOTIFY, {"mode 4"}},
      {"another event", true, false, EVENT_PLAYER_ACTIVATED, {}},
  };
  // Static, so the lambda below can read them without a capture and each row can change what the
  // installed source answers.
  static bool s_known = false;
  static bool s_reached = false;
  // The source fills in mode and map even when it returns false, so the first row shows that the
  // return value decides whether they are used.
  SteamTimelineListener::SetBattleSource([](TimelineBattle& out) {
    out.mode = "Brawl";
    out.map = "harbour";
    out.reachedResult = s_reached;
    return s_known;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    s_known = c.battle;
    s_reached = c.reachedResult;
    m_store.calls.clear();
    EventDispatcher::Instance().Dispatch(MakePayloadEvent(c.type, 1));
    EXPECT_EQ(m_store.calls, c.calls);
  }
  // Without the timeline interface nothing is marked.
  m_store.timeline = false;
  m_store.calls.clear();
  for (u32 type : SteamTimelineListener::kEventTypes) EventDispatcher::Instance().Dispatch(Event(type));
  EXPECT_TRUE(m_store.calls.empty());
  // The source is set through a static function and isn't tied to the listener, so it is taken out
  // here to keep it from reaching later tests.
  SteamTimelineListener::SetBattleSource(nullptr);

  StopSteamIntegration();
  // Stopping destroys the listener as well as unsubscribing it.
  EXPECT_EQ(SteamTimelineListener::Instance(), nullptr);
  EXPECT_EQ(EventDispatcher::Instance().ListenerCount(), 0u);
}

TEST_F(StorePlatformTest, UnsubscribedTimelineListenerHearsNothingAndFreesItsSlot) {
  StartSteamIntegration(&m_store);
  SteamTimelineListener* listener = SteamTimelineListener::Instance();
  ASSERT_NE(listener, nullptr);
  // No EventLog exists yet, so the one listener counted is the timeline's.
  EXPECT_EQ(EventDispatcher::Instance().ListenerCount(), 1u);
  listener->Unsubscribe();
  EXPECT_EQ(listener->Dispatcher(), nullptr);
  EXPECT_EQ(EventDispatcher::Instance().ListenerCount(), 0u);
  m_store.calls.clear();
  for (u32 type : SteamTimelineListener::kEventTypes) EventDispatcher::Instance().Dispatch(Event(type));
  EXPECT_TRUE(m_store.calls.empty());
  // Every slot can be taken by others again.
  std::vector<EventLog> others(EventDispatcher::kMaxListeners);
  // The sized vector builds its logs in place and each subscribes itself, so the count reaches the
  // maximum only if the timeline listener really gave up its slot.
  EXPECT_EQ(EventDispatcher::Instance().ListenerCount(), EventDispatcher::kMaxListeners);
  // Destroying the logs unsubscribes them, which makes room for the listener to subscribe again.
  others.clear();
  // Subscribing again brings the events back.
  listener->Subscribe();
  EventDispatcher::Instance().Dispatch(Event(EVENT_NOTIFY));
  // calls was empty before this event, so the single entry also shows that subscribing again
  // doesn't deliver an event twice.
  EXPECT_EQ(m_store.calls, (std::vector<std::string>{"mode 4"}));
}

// Severity 0 is dropped and 1 is logged as a warning. The hook works without the integration
// having been started.
TEST_F(StorePlatformTest, WarningHook) {
  LogLines log;
  SteamApiWarningHook(0, "quiet");
  SteamApiWarningHook(1, "loud");
  EXPECT_FALSE(log.Has("SteamAPI: quiet", LOG_WARNING));
  EXPECT_TRUE(log.Has("SteamAPI: loud", LOG_WARNING));
}

}  // namespace
}  // namespace Game_App_StorePlatform_test
