// A scripted session at the headless desktop: a file of timed lines that a user at the keyboard, the
// mouse and the console would have produced, played into the main window while the program runs.
//
// Each line: `<frame> <verb> [arguments]`, the frame counted from the session's start (frame events
// heard since `Start`), lines of one frame in file order. Blank lines and lines beginning with "#" are
// skipped. Verbs:
//   key_down KEY / key_up KEY      a key by name (the key-name table) or by number
//   text WORD                      typed text (UTF-8, at most 31 bytes)
//   mouse_move X Y DX DY           pointer move in client coordinates
//   mouse_down X Y BUTTON / mouse_up X Y BUTTON
//   wheel X Y AMOUNT
//   focus 0|1                      the window loses or takes the focus
//   app_focus 0|1                  the application is switched away from or back to
//   resize W H / move X Y          the user drags the window's border or its caption
//   mouse_left                     the pointer leaves the client area
//   input_device                   a keyboard, mouse or pad is plugged in
//   network 0|1                    the system takes the network away (suspend) or gives it back
//   console COMMAND...             a command typed at the console and sent with Enter
//   dev_switch 0|1 NAME...         a developer switch of the developer tools' menu turned off or on
//   dev_click PATH...              a click on the developer tools' widget of that path (label path)
//   dev_open 0|1 PATH...           a tree node of the developer tools closed or opened
// Input records go through the headless back end's queue (delivered at its next pump, as a real
// back end delivers messages), and a pointer record puts the system cursor where it points; window
// changes are raised at once. A line that cannot be read stops the
// parse with an error naming its line.
//
// Main thread only.
#pragma once
#include <vector>

#include "Core/Events/Event.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Platform/Backend.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"

class CVar;
extern CVar cl_inputSession;

class InputSession final : public IEventListener {
 public:
  enum class Kind : u8 { Input, Focus, AppFocus, Resize, Move, MouseLeft, InputDevice, Network, Console, DevSwitch, DevClick, DevOpen };
  struct Line {
    u32 frame = 0;
    Kind kind = Kind::Input;
    Event event;        // Input
    i32 a = 0, b = 0;   // Focus/AppFocus (a), Resize/Move (a, b)
    String command;     // Console; DevSwitch's name (a: on), DevClick's and DevOpen's (a: open) widget path
  };
  struct Counts {
    u32 keys = 0;     // key and text records
    u32 mouse = 0;    // pointer, button and wheel records
    u32 window = 0;   // focus, resize, move, pointer-left, device, network
    u32 console = 0;  // console lines run
    u32 tools = 0;    // developer tools' switches and clicks the tools took
    u32 Total() const { return keys + mouse + window + console + tools; }
  };
  // What plays the developer tools' lines (the application's developer tools); false: not taken.
  struct ToolHandler {
    bool (*setSwitch)(void* user, StringView name, bool on) = nullptr;
    bool (*click)(void* user, StringView path) = nullptr;
    bool (*setOpen)(void* user, StringView path, bool open) = nullptr;
    void* user = nullptr;
  };
  static void SetToolHandler(const ToolHandler& handler);

  ~InputSession() override;

  // Replaces the lines by the text's; false (and no lines) when a line is wrong: `error` names it.
  bool Parse(StringView text, StaticString256_t& error);
  // Plays the lines into the window from the next frame event on.
  void Start(NativeWindowHandle window);
  void Stop();
  bool Playing() const { return m_playing; }

  u32 LineCount() const { return static_cast<u32>(m_lines.size()); }
  const Line& LineAt(u32 i) const { return m_lines[i]; }
  u32 Delivered() const { return m_next; }
  const Counts& Played() const { return m_counts; }
  u32 Frame() const { return m_frame; }

  // One frame of the session: plays every line due at the current frame, then counts the frame.
  void Advance();
  void OnEvent(const Event& event) override;

 private:
  void Play(const Line& line);

  std::vector<Line> m_lines;
  NativeWindowHandle m_window = kNoNativeWindow;
  u32 m_next = 0;
  u32 m_frame = 0;
  bool m_playing = false;
  Counts m_counts;
};
