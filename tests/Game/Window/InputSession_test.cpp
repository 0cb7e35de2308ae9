// The scripted desktop session: its lines, their frames, and what they do to the main window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Platform/KeyNames.h"
#include "Game/GameTestSupport.h"
#include "Game/Window/InputSession.h"

namespace Game_Window_InputSession_test {
namespace {

// These tests parse short scripted sessions and play them one frame at a time, checking what
// reaches the window, the console variables, the tools' handler and the render device. Parsing
// comes first, then Start with a window handle, then one Advance or one dispatched frame event per
// frame, and Stop at the end. The last two window tests go through the host, one letting it load
// and play the file itself, the other watching its suspend and resume hooks. The variable below,
// the input session variable and the tools' handler outlive a single session, so the tests set or
// reset them around their use.
CVar test_sessionValue("test_sessionValue", "0", 0, 100);

TEST(InputSessionParse, RefusesAWrongLineNamingItAndKeepsNothing) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"1 key_down w\nx key_up w\n", "line 2: the frame is no whole number from 0 up"},
      {"-1 key_down w\n", "line 1: the frame is no whole number from 0 up"},
      {"3\n", "line 1: no verb"},
      {"3 key_down nosuchkey\n", "line 1: key_down and key_up take one key name or code"},
      {"3 key_down 306\n", "line 1: key_down and key_up take one key name or code"},
      {"3 mouse_move 1 2 3\n", "line 1: mouse_move takes X Y DX DY"},
      {"3 mouse_down 1 2 x\n", "line 1: mouse_down and mouse_up take X Y BUTTON"},
      {"3 focus 2\n", "line 1: focus and app_focus take 0 or 1"},
      {"3 resize 0 600\n", "line 1: a window is at least 1 x 1"},
      {"3 console\n", "line 1: console takes a command"},
      {"3 text abcdefghijklmnopqrstuvwxyz0123456\n", "line 1: text takes one word of at most 31 bytes"},
      {"# fine\n\n3 jump\n", "line 3: unknown verb"},
      {"3 dev_switch 2 Car Camera\n", "line 1: dev_switch takes 0 or 1 and a switch name"},
      {"3 dev_switch 1\n", "line 1: dev_switch takes 0 or 1 and a switch name"},
      {"3 dev_click\n", "line 1: dev_click takes a widget path"},
      {"3 dev_open yes Car Camera/KillCam\n", "line 1: dev_open takes 0 or 1 and a widget path"},
  };
  for (const Case& c : cases) {
    InputSession session;
    StaticString256_t error;
    EXPECT_FALSE(session.Parse(StringView(c.text), error)) << c.text;
    EXPECT_STREQ(error.c_str(), c.error) << c.text;
    EXPECT_EQ(session.LineCount(), 0u) << c.text;
  }
}

TEST(InputSessionParse, OrdersByFrameKeepingFileOrderAndReadsKeysByNameFirst) {
  InputSession session;
  StaticString256_t error;
  // Six source lines with frames out of order, mixed line endings and stray blanks; the comment
  // and the blank line yield no entry, which leaves four.
  const char* text =
      "# comment\r\n"
      "5 console   set test_sessionValue 7  \r\n"
      "2 key_down 1\n"
      "  \n"
      "2 key_up 65\n"
      "0 mouse_down 10 20 1\n";
  ASSERT_TRUE(session.Parse(StringView(text), error)) << error.c_str();
  ASSERT_EQ(session.LineCount(), 4u);
  EXPECT_EQ(session.LineAt(0).frame, 0u);
  EXPECT_EQ(session.LineAt(0).event.GetI32(EventField::kButton), 1);
  EXPECT_EQ(session.LineAt(1).event.Type(), static_cast<u32>(EVENT_KEY_DOWN));
  // "1" could be read as a key name or as code 1; the name wins. The frame 2 press also has to
  // stay ahead of the frame 2 release, as written.
  EXPECT_EQ(session.LineAt(1).event.GetU16(EventField::kCode), KeyCodeFromName(StringView("1")));
  EXPECT_EQ(session.LineAt(2).event.Type(), static_cast<u32>(EVENT_KEY_UP));
  // No key is named "65", so the number is taken as the code itself.
  EXPECT_EQ(session.LineAt(2).event.GetU16(EventField::kCode), 65);
  EXPECT_EQ(session.LineAt(3).kind, InputSession::Kind::Console);
  // The blanks around the command and the carriage return are stripped, while the spaces inside it
  // stay.
  EXPECT_STREQ(session.LineAt(3).command.c_str(), "set test_sessionValue 7");
}

// The developer tools' lines go to the tools' handler with their whole names and paths; without a
// handler (no developer tools) they are played but not counted as taken.
TEST(InputSessionTools, SwitchAndClickLinesReachTheToolsHandler) {
  struct Seen {
    std::vector<std::string> calls;
  } seen;
  InputSession::ToolHandler tools;
  tools.user = &seen;
  // A lambda without captures converts to a plain function pointer, so the record can only be
  // reached through the user pointer.
  tools.setSwitch = [](void* user, StringView name, bool on) {
    static_cast<Seen*>(user)->calls.push_back(std::string(on ? "on " : "off ") + std::string(name.ptr, name.len));
    return true;
  };
  tools.click = [](void* user, StringView path) {
    static_cast<Seen*>(user)->calls.push_back("click " + std::string(path.ptr, path.len));
    return true;
  };
  tools.setOpen = [](void* user, StringView path, bool open) {
    static_cast<Seen*>(user)->calls.push_back(std::string(open ? "open " : "close ") + std::string(path.ptr, path.len));
    return true;
  };
  for (const bool handled : {true, false}) {
    seen.calls.clear();
    InputSession::SetToolHandler(handled ? tools : InputSession::ToolHandler{});
    InputSession session;
    StaticString256_t error;
    // The double space inside "Car  Camera" must survive, as it is part of the name, while the
    // blank after it is dropped.
    ASSERT_TRUE(session.Parse(StringView("0 dev_switch 1 Car  Camera \n1 dev_click Window/Node/Save button\n"
                                         "1 dev_switch 0 Network\n1 dev_open 1 Car Camera/KillCam\n"),
                              error))
        << error.c_str();
    session.Start(kNoNativeWindow);
    // The first call plays frame 0 with its single switch line, the second plays the three lines
    // of frame 1 in file order.
    session.Advance();
    session.Advance();
    session.Stop();
    EXPECT_EQ(session.Delivered(), 4u);
    const std::vector<std::string> expected =
        handled ? std::vector<std::string>{"on Car  Camera", "click Window/Node/Save button", "off Network",
                                           "open Car Camera/KillCam"}
                : std::vector<std::string>{};
    EXPECT_EQ(seen.calls, expected);
    EXPECT_EQ(session.Played().tools, handled ? 4u : 0u);
  }
  // The handler is static and points at the local record, so it is replaced before that record
  // goes out of scope.
  InputSession::SetToolHandler(InputSession::ToolHandler{});
}

struct KeyCounter {
  u32 keys = 0;
  static void OnKey(void* user, const Event&) { ++static_cast<KeyCounter*>(user)->keys; }
};

TEST_F(WindowFixture, SessionPlaysEachLineAtItsFrameIntoTheWindow) {
  Open();
  const NativeWindowHandle native = host->Window()->GetNativeHandle();
  KeyCounter counter;
  host->Window()->onKeyDown.Add(KeyCounter::OnKey, &counter);
  // Starting from 0 means a later 7 can only come from the session's console line.
  test_sessionValue.SetInt(0);
  InputSession session;
  StaticString256_t error;
  ASSERT_TRUE(session.Parse(StringView("1 key_down w\n"
                                       "1 mouse_move 5 6 1 1\n"
                                       "2 resize 800 500\n"
                                       "2 focus 0\n"
                                       "3 console set test_sessionValue 7\n"),
                            error));
  session.Start(native);
  session.Advance();  // frame 0: nothing due
  EXPECT_EQ(Platform::Headless().QueuedEventCount(), 0u);
  session.Advance();  // frame 1: two records queued, delivered at the next pump
  EXPECT_EQ(Platform::Headless().QueuedEventCount(), 2u);
  const ScreenPoint cursor = Platform::Headless().GetCursorPosition();  // client (5, 6) on the screen
  EXPECT_EQ(cursor.x, Client().x + 5);
  EXPECT_EQ(cursor.y, Client().y + 6);
  // The queued key reaches the window's callback only when messages are pumped, although the
  // cursor had already moved during Advance.
  Platform::Headless().PumpMessages();
  EXPECT_EQ(counter.keys, 1u);
  session.Advance();  // frame 2: the user resizes and switches away
  // Resize and focus take effect within Advance itself, with no pump in between.
  EXPECT_EQ(Client().width, 800);
  EXPECT_EQ(Client().height, 500);
  EXPECT_FALSE(Platform::Headless().HasFocus(native));
  EXPECT_EQ(test_sessionValue.Int(), 0);
  // Played from the frame events once started.
  EventDispatcher::Instance().Dispatch(Event(EVENT_FRAME));
  // The dispatched event played frame 3, so a started session needs no direct Advance call.
  EXPECT_EQ(test_sessionValue.Int(), 7);
  EXPECT_EQ(session.Delivered(), 5u);
  const InputSession::Counts& c = session.Played();
  EXPECT_EQ(c.keys, 1u);
  EXPECT_EQ(c.mouse, 1u);
  EXPECT_EQ(c.window, 2u);
  EXPECT_EQ(c.console, 1u);
  session.Stop();
  EventDispatcher::Instance().Dispatch(Event(EVENT_FRAME));
  // Frames 0 to 3 were played, leaving the counter at 4; the event sent after Stop must not move
  // it.
  EXPECT_EQ(session.Frame(), 4u);
  // The callback holds a pointer to the local counter, so it is removed by that same pointer
  // before the test returns.
  host->Window()->onKeyDown.Remove(&counter);
}

TEST_F(WindowFixture, TheShownWindowPlaysTheSessionItsVariableNamesAndCountsItAtTheEnd) {
  const std::string missing = dir / "missing.session", wrong = dir / "wrong.session", good = dir / "good.session";
  dir.Put("wrong.session", "1 key_down w\n2 jump\n");
  dir.Put("good.session", "# a user\n0 key_down w\n1 resize 800 500\n");
  struct Case {
    const std::string* file;
    u32 level;
    std::string line;
    bool plays;
  } cases[] = {
      {&missing, LOG_ERROR, "Input session '" + missing + "': the file cannot be read", false},
      {&wrong, LOG_ERROR, "Input session '" + wrong + "': line 2: unknown verb", false},
      {&good, LOG_INFO, "Input session '" + good + "': 2 lines", true},
  };
  for (const Case& c : cases) {
    // The variable has to be set before Open, which loads the file it names and logs the outcome.
    cl_inputSession.SetString(SV(*c.file));
    LogCapture log;
    Open();
    EXPECT_TRUE(log.Has(c.level, c.line)) << *c.file;
    EXPECT_EQ(host->Session().Playing(), c.plays) << *c.file;
    if (c.plays) {
      EventDispatcher::Instance().Dispatch(Event(EVENT_FRAME));
      EventDispatcher::Instance().Dispatch(Event(EVENT_FRAME));
      EXPECT_EQ(Client().width, 800);
    }
    host->ReleaseMainWindow();
    // Releasing the window ends the session and logs the totals: one key and one resize over
    // frames 0 and 1. The two files that failed to load must leave no such line.
    EXPECT_EQ(log.Has(LOG_INFO, "-- input session: 2 of 2 lines over 2 frames: keys 1, mouse 0, window 1, console 0"),
              c.plays)
        << *c.file;
    EXPECT_FALSE(host->Session().Playing());
  }
  cl_inputSession.SetString(StringView(""));
}

// The system taking the network away and giving it back: the application is suspended before the
// render device pauses, and the device is back before the application resumes.
TEST_F(WindowFixture, NetworkLinesSuspendAndResumeTheApplicationAroundTheRenderDevice) {
  Open();
  struct Seen {
    std::vector<std::string> calls;
  } seen;
  MainWindowHooks hooks;
  hooks.user = &seen;
  hooks.suspend = [](void* user) {
    // The device state is recorded at the moment of the call, which turns the order of the steps
    // into text that can be compared.
    static_cast<Seen*>(user)->calls.push_back(RenderDevice::Get()->Paused() ? "suspend, paused" : "suspend, running");
  };
  hooks.resume = [](void* user) {
    static_cast<Seen*>(user)->calls.push_back(RenderDevice::Get()->Paused() ? "resume, paused" : "resume, running");
  };
  host->SetHooks(hooks);
  InputSession session;
  StaticString256_t error;
  // Only 0 and 1 are accepted, and the same session can parse again after a refusal.
  EXPECT_FALSE(session.Parse(StringView("1 network 2\n"), error));
  ASSERT_TRUE(session.Parse(StringView("1 network 0\n2 network 1\n"), error));
  session.Start(host->Window()->GetNativeHandle());
  session.Advance();
  // Frame 0 has no line, so the pause comes from this second call.
  session.Advance();
  EXPECT_TRUE(RenderDevice::Get()->Paused());
  session.Advance();
  EXPECT_FALSE(RenderDevice::Get()->Paused());
  // Pausing the device before the suspend hook would give "suspend, paused", and resuming the
  // application too early "resume, paused".
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"suspend, running", "resume, running"}));
  // Network lines are counted among the window lines.
  EXPECT_EQ(session.Played().window, 2u);
  session.Stop();
}

}  // namespace
}  // namespace Game_Window_InputSession_test
