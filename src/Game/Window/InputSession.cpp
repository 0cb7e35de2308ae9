/*
 * Turns a text script into a list of timed lines and plays them as the program's frame events
 * arrive. `Parse` checks the whole text and sorts it by frame, `Start` rewinds and subscribes to
 * frame events, and each event makes `Advance` hand the due lines to `Play`. `Play` sends each
 * line to the headless back end, the platform layer, the console or the developer tools' handler,
 * and counts what went through. The handler is shared by all sessions, while lines, position and
 * counts belong to each.
 */
#include "Game/Window/InputSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/KeyNames.h"
#include "Core/Platform/Platform.h"

CVar cl_inputSession("cl_inputSession", CVAR_STRING, "");

namespace {

// Its callbacks start out null; until `SetToolHandler` fills them, the developer tools' lines pass
// without effect and uncounted.
InputSession::ToolHandler s_tools;

// The words are views into the line given to `Split`, so they last only as long as that text.
// Eight slots exceed the longest fixed form, `mouse_move` with six words, so surplus arguments
// still show up as a wrong count.
struct Words {
  static constexpr u32 kMax = 8;
  StringView word[kMax];
  u32 count = 0;
  StringView rest;  // the text after the second word (a console line keeps its own spacing)
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

Words Split(StringView line) {
  Words w;
  u32 i = 0;
  while (i < line.len && w.count < Words::kMax) {
    while (i < line.len && IsBlank(line.ptr[i])) ++i;
    if (i >= line.len) break;
    // Taken where the third word starts, so "10 console echo  hi" leaves "echo  hi" with both
    // spaces.
    if (w.count == 2) w.rest = StringView(line.ptr + i, line.len - i);
    const u32 start = i;
    while (i < line.len && !IsBlank(line.ptr[i])) ++i;
    w.word[w.count++] = StringView(line.ptr + start, i - start);
  }
  // Trailing blanks are not part of a typed command.
  while (w.rest.len && IsBlank(w.rest.ptr[w.rest.len - 1])) --w.rest.len;
  return w;
}

// A whole decimal integer, optionally signed; nothing else.
bool ReadInt(StringView text, i32& out) {
  u32 i = 0;
  bool negative = false;
  // The index moves past the sign as it is read. A lone sign then leaves no digits and is refused
  // below.
  if (text.len && (text.ptr[0] == '-' || text.ptr[0] == '+')) negative = text.ptr[i++] == '-';
  // Nine digits at most keep the value within 999999999, so neither the sum nor its negation can
  // overflow an `i32`.
  if (i >= text.len || text.len - i > 9) return false;
  i32 v = 0;
  for (; i < text.len; ++i) {
    if (text.ptr[i] < '0' || text.ptr[i] > '9') return false;
    v = v * 10 + (text.ptr[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

// The name first: "1" names the key 1, not the code 1.
bool ReadKey(StringView text, u16& out) {
  out = KeyCodeFromName(text);
  if (out != kNoKey) return true;
  i32 code = 0;
  // The upper bound keeps out `kNoKey` itself, which stands for "no such key" here.
  if (!ReadInt(text, code) || code < 0 || code >= kNoKey) return false;
  out = static_cast<u16>(code);
  return true;
}

bool Is(StringView word, const char* verb) { return word == StringView(verb); }

// Compares addresses: true only while the headless back end is the one the platform runs on.
// `Play` asks this before it touches the window through that back end.
bool HeadlessActive() { return &Platform::Backend() == static_cast<IPlatformBackend*>(&Platform::Headless()); }

}  // namespace

// Leaves the dispatcher, which would otherwise go on holding a pointer to a destroyed listener.
InputSession::~InputSession() { Stop(); }

// Starts by dropping the old lines, position and counts, so even a failed parse leaves nothing of
// the previous script. The frame counter is left for `Start` to reset.
bool InputSession::Parse(StringView text, StaticString256_t& error) {
  m_lines.clear();
  m_next = 0;
  m_counts = Counts{};
  u32 number = 0;
  u32 i = 0;
  while (i < text.len) {
    const u32 start = i;
    while (i < text.len && text.ptr[i] != '\n') ++i;
    StringView raw(text.ptr + start, i - start);
    ++i;
    // Blank and comment lines are numbered too, so the error names the line as a text editor shows
    // it.
    ++number;
    // Text with CRLF line ends would otherwise carry the return character into the last word and
    // spoil its number or name.
    if (raw.len && raw.ptr[raw.len - 1] == '\r') --raw.len;
    const Words w = Split(raw);
    if (w.count == 0 || w.word[0].ptr[0] == '#') continue;
    // Drops the lines read so far, so a script with one bad line never plays in part.
    auto fail = [&](const char* why) {
      error.Format("line %u: %s", number, why);
      m_lines.clear();
      return false;
    };
    Line line;
    i32 frame = 0;
    if (!ReadInt(w.word[0], frame) || frame < 0) return fail("the frame is no whole number from 0 up");
    if (w.count < 2) return fail("no verb");
    line.frame = static_cast<u32>(frame);
    const StringView verb = w.word[1];
    i32 n[4] = {0, 0, 0, 0};
    // Wants exactly `count` integers after the frame and the verb: `mouse_move` asks for 4 and so
    // needs six words. `n` has room for no more than 4.
    auto numbers = [&](u32 count) {
      if (w.count != 2 + count) return false;
      for (u32 k = 0; k < count; ++k)
        if (!ReadInt(w.word[2 + k], n[k])) return false;
      return true;
    };
    if (Is(verb, "key_down") || Is(verb, "key_up")) {
      u16 code = 0;
      // The count is tested first, so the third word is read only when it exists.
      if (w.count != 3 || !ReadKey(w.word[2], code)) return fail("key_down and key_up take one key name or code");
      line.event = MakeKeyEvent(Is(verb, "key_down") ? EVENT_KEY_DOWN : EVENT_KEY_UP, code);
    } else if (Is(verb, "text")) {
      if (w.count != 3 || w.word[2].len > EventField::kTextMax) return fail("text takes one word of at most 31 bytes");
      line.event = MakeTextEvent(w.word[2].ptr, w.word[2].len);
    } else if (Is(verb, "mouse_move")) {
      if (!numbers(4)) return fail("mouse_move takes X Y DX DY");
      line.event = MakeMouseMoveEvent(n[0], n[1], n[2], n[3]);
    } else if (Is(verb, "mouse_down") || Is(verb, "mouse_up")) {
      if (!numbers(3)) return fail("mouse_down and mouse_up take X Y BUTTON");
      line.event = MakeMouseButtonEvent(Is(verb, "mouse_down") ? EVENT_MOUSE_DOWN : EVENT_MOUSE_UP, n[0], n[1], n[2]);
    } else if (Is(verb, "wheel")) {
      if (!numbers(3)) return fail("wheel takes X Y AMOUNT");
      line.event = MakeMouseWheelEvent(n[0], n[1], n[2]);
    } else if (Is(verb, "focus") || Is(verb, "app_focus")) {
      if (!numbers(1) || (n[0] != 0 && n[0] != 1)) return fail("focus and app_focus take 0 or 1");
      line.kind = Is(verb, "focus") ? Kind::Focus : Kind::AppFocus;
      line.a = n[0];
    } else if (Is(verb, "network")) {
      // The operating system takes the network away (0, as before a sleep) or gives it back (1).
      if (!numbers(1) || (n[0] != 0 && n[0] != 1)) return fail("network takes 0 or 1");
      line.kind = Kind::Network;
      line.a = n[0];
    } else if (Is(verb, "resize") || Is(verb, "move")) {
      if (!numbers(2)) return fail("resize takes W H, move takes X Y");
      if (Is(verb, "resize") && (n[0] <= 0 || n[1] <= 0)) return fail("a window is at least 1 x 1");
      line.kind = Is(verb, "resize") ? Kind::Resize : Kind::Move;
      line.a = n[0];
      line.b = n[1];
    } else if (Is(verb, "mouse_left") || Is(verb, "input_device")) {
      if (w.count != 2) return fail("mouse_left and input_device take nothing");
      line.kind = Is(verb, "mouse_left") ? Kind::MouseLeft : Kind::InputDevice;
    } else if (Is(verb, "console")) {
      if (w.count < 3) return fail("console takes a command");
      // Refused here, with its line number, rather than at the moment the command is due.
      if (w.rest.len > CmdSystem::kMaxCommandChars) return fail("the command is longer than a console line");
      line.kind = Kind::Console;
      line.command = String(w.rest);
    } else if (Is(verb, "dev_switch") || Is(verb, "dev_open")) {
      const bool isSwitch = Is(verb, "dev_switch");
      i32 on = 0;
      if (w.count < 4 || !ReadInt(w.word[2], on) || (on != 0 && on != 1))
        return fail(isSwitch ? "dev_switch takes 0 or 1 and a switch name" : "dev_open takes 0 or 1 and a widget path");
      line.kind = isSwitch ? Kind::DevSwitch : Kind::DevOpen;
      line.a = on;
      // `rest` begins at the 0 or 1, so the name is cut from the fourth word to the trimmed end of
      // `rest`: "5 dev_switch 1 Show boxes" gives "Show boxes". Both pointers lie in the same
      // line, which makes the subtraction valid.
      line.command = String(StringView(w.word[3].ptr, static_cast<u32>(w.rest.ptr + w.rest.len - w.word[3].ptr)));
    } else if (Is(verb, "dev_click")) {
      if (w.count < 3) return fail("dev_click takes a widget path");
      line.kind = Kind::DevClick;
      line.command = String(w.rest);
    } else {
      return fail("unknown verb");
    }
    m_lines.push_back(std::move(line));
  }
  // `Advance` stops at the first line that is not yet due, so the list must be in frame order. The
  // stable sort keeps lines of one frame in file order, so a `key_down` written before its
  // `key_up` also plays first.
  std::stable_sort(m_lines.begin(), m_lines.end(), [](const Line& a, const Line& b) { return a.frame < b.frame; });
  return true;
}

void InputSession::SetToolHandler(const ToolHandler& handler) { s_tools = handler; }

// Rewinds without touching the lines, so the same script can be played again after `Stop`.
void InputSession::Start(NativeWindowHandle window) {
  m_window = window;
  m_next = 0;
  m_frame = 0;
  m_counts = Counts{};
  m_playing = true;
  EventDispatcher::Instance().Subscribe(this, EVENT_FRAME);
}

// The test makes a second call harmless, such as the destructor's after an explicit stop.
void InputSession::Stop() {
  if (!m_playing) return;
  m_playing = false;
  EventDispatcher::Instance().Unsubscribe(this);
}

void InputSession::OnEvent(const Event& event) {
  if (event.Type() == EVENT_FRAME) Advance();
}

// The frame is counted after the lines have played, so frame 0 falls on the first event heard.
// With lines at 0, 0 and 2, the first call plays two, the second none and the third one. `m_next`
// moves on whether or not `Play` could deliver the line, so `Delivered` can exceed the total of
// the counts.
void InputSession::Advance() {
  if (!m_playing) return;
  while (m_next < m_lines.size() && m_lines[m_next].frame <= m_frame) Play(m_lines[m_next++]);
  ++m_frame;
}

// Cases that `break` fall through to the window count at the end; those that `return` have counted
// for themselves or had no effect.
void InputSession::Play(const Line& line) {
  HeadlessBackend& headless = Platform::Headless();
  switch (line.kind) {
    case Kind::Input: {
      // With another back end running, or when the event is not accepted, the line is passed over
      // uncounted.
      if (!HeadlessActive() || !headless.InjectEvent(m_window, line.event)) return;
      const u32 type = line.event.Type();
      if (type == EVENT_KEY_DOWN || type == EVENT_KEY_UP || type == EVENT_TEXT) {
        ++m_counts.keys;
        return;
      }
      // The pointer's records carry client coordinates; the system cursor is where the pointer went.
      ScreenRect client;
      // Client coordinates become screen ones by adding the client area's origin: with the origin
      // at (100,50), a pointer at (10,20) puts the cursor at (110,70). Without a client rectangle
      // the cursor stays put, but the record still counts.
      if (headless.GetClientRect(m_window, client))
        headless.SetCursorPosition(client.x + line.event.GetI32(EventField::kX),
                                   client.y + line.event.GetI32(EventField::kY));
      ++m_counts.mouse;
      return;
    }
    case Kind::Focus:
      if (!HeadlessActive()) return;
      headless.RaiseFocus(m_window, line.a != 0);
      break;
    // Application focus, device and network changes go through the platform layer, so unlike the
    // window's changes they are raised on any back end.
    case Kind::AppFocus: PlatformLayer::Get().RaiseFocusChange(line.a != 0); break;
    case Kind::Resize:
      if (!HeadlessActive()) return;
      headless.RaiseResized(m_window, line.a, line.b);
      break;
    case Kind::Move:
      if (!HeadlessActive()) return;
      headless.RaiseMoved(m_window, line.a, line.b);
      break;
    case Kind::MouseLeft:
      if (!HeadlessActive()) return;
      headless.RaiseMouseLeft(m_window);
      break;
    case Kind::InputDevice: PlatformLayer::Get().RaiseInputDeviceChange(); break;
    case Kind::Network:
      if (line.a) PlatformLayer::Get().RaiseNetworkResume();
      else PlatformLayer::Get().RaiseNetworkSuspend();
      break;
    case Kind::Console:
      // Counted as run whatever the command does, since no result is looked at.
      CmdSystem::ExecuteLine(line.command.c_str());
      ++m_counts.console;
      return;
    case Kind::DevSwitch:
      // Counts only when a handler is set and reports that it took the line, so an unknown switch
      // name shows up as a missing count.
      if (s_tools.setSwitch && s_tools.setSwitch(s_tools.user, line.command.View(), line.a != 0)) ++m_counts.tools;
      return;
    case Kind::DevClick:
      if (s_tools.click && s_tools.click(s_tools.user, line.command.View())) ++m_counts.tools;
      return;
    case Kind::DevOpen:
      if (s_tools.setOpen && s_tools.setOpen(s_tools.user, line.command.View(), line.a != 0)) ++m_counts.tools;
      return;
  }
  ++m_counts.window;
}
