// The developer tools' immediate-mode widgets. Each frame between `NewFrame` and `EndFrame` the code that
// draws a panel calls the widget functions with its values; the context records every widget it met
// (kind, label path, value, range, format, nesting) and applies the input queued for it before the frame:
// a value edit clamped to the widget's range, a colour, a click. A widget reports a change or a press by
// its return value, so the panel code reads the same with a headless context (tests, servers) as with a
// drawn one. Panels show only while their named developer switch is on. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"

// Flags with the values of the toolkit the shipped program draws with.
enum : int { ImGuiTreeNodeFlags_DefaultOpen = 1 << 5 };
enum : int { ImGuiInputTextFlags_EnterReturnsTrue = 1 << 5 };
enum : int {
  ImGuiTableFlags_None = 0,
  ImGuiTableFlags_Resizable = 1 << 0,
  ImGuiTableFlags_Reorderable = 1 << 1,
  ImGuiTableFlags_Hideable = 1 << 2,
  ImGuiTableFlags_RowBg = 1 << 6,
  ImGuiTableFlags_BordersInnerH = 1 << 7,
  ImGuiTableFlags_BordersOuterH = 1 << 8,
  ImGuiTableFlags_BordersInnerV = 1 << 9,
  ImGuiTableFlags_BordersOuterV = 1 << 10,
  ImGuiTableFlags_ScrollY = 1 << 25,
};

namespace ImGui {

enum class WidgetKind : u8 {
  TreeNode, DragFloat, DragInt, ColorEdit3, Button, Window, Table, Column, Freeze, Text, Checkbox, InputFloat, SliderFloat,
  Combo, Separator, InputText, Histogram
};

struct WidgetRecord {
  WidgetKind kind = WidgetKind::Button;
  String path;  // the labels of the tree nodes above it and its own, joined by '/'
  String label;
  u32 depth = 0;                      // the number of open tree nodes above it
  f32 value[3] = {0.0f, 0.0f, 0.0f};  // after this frame's input; an integer field's value as a float
  f32 min = 0.0f;                     // min == max: no range
  f32 max = 0.0f;
  String format;
  bool changed = false;  // the value changed, the button was pressed or the node is open
  String tooltip;        // shown while the pointer rests on the widget
  String text;           // a text field's text after this frame's input
  Vector<f32> plot;      // a histogram's bar heights
};

class Context {
 public:
  void NewFrame();
  // Every open tree node must have been popped. Input that met no widget of its kind is dropped with a
  // warning naming its path.
  void EndFrame();
  bool InFrame() const { return m_inFrame; }

  // The panels' developer switches: named, off until set.
  void SetSwitch(StringView name, bool on);
  bool Switch(StringView name) const;

  // Input for the next frame, by widget path. A value that is not a finite number is refused.
  bool QueueValue(StringView path, f32 value);
  bool QueueColour(StringView path, f32 r, f32 g, f32 b);
  void QueueClick(StringView path);
  // A text field's new text, typed and, with `enter`, confirmed with the Enter key.
  void QueueText(StringView path, StringView text, bool enter);
  // Tree nodes are open unless closed here (those made closed by default: unless opened here).
  void SetOpen(StringView path, bool open);

  // What the last (or the current) frame drew.
  const Vector<WidgetRecord>& Widgets() const { return m_widgets; }
  const WidgetRecord* Find(StringView path) const;
  // The widget drawn last this frame, or null.
  WidgetRecord* Last() { return m_widgets.Empty() ? nullptr : &m_widgets[m_widgets.Size() - 1]; }

  // The widget functions' side.
  WidgetRecord& Begin(WidgetKind kind, const char* label);
  // Takes the queued input of `record`'s path and kind into `out` (3 values for a colour, 1 otherwise).
  bool TakeInput(const WidgetRecord& record, f32* out);
  // A queued text for `record`'s path: into `text`, with whether Enter confirmed it.
  bool TakeText(const WidgetRecord& record, String& text, bool& enter);
  bool IsOpen(StringView path, bool fallback = true) const;
  void Push(const WidgetRecord& node);
  void Pop();

 private:
  struct Pending {
    String path;
    WidgetKind kind;
    f32 value[3];
    String text;
  };
  struct Named {
    String name;
    bool on;
  };
  void Queue(StringView path, WidgetKind kind, const f32* values, u32 count, StringView text = StringView());

  bool m_inFrame = false;
  Vector<WidgetRecord> m_widgets;
  Vector<String> m_stack;  // the paths of the open tree nodes
  Vector<Pending> m_pending;
  Vector<Named> m_closed;
  Vector<Named> m_switches;
};

Context* CreateContext();
void DestroyContext(Context* context);
void SetCurrentContext(Context* context);
Context* GetCurrentContext();

// Widgets of the current context's open frame (none open: a broken invariant).
bool TreeNode(const char* label);  // true: open, its widgets follow and `TreePop` closes it
void TreePop();
bool DragFloat(const char* label, float* v, float speed = 1.0f, float min = 0.0f, float max = 0.0f,
               const char* format = "%.3f");
bool DragInt(const char* label, int* v, float speed = 1.0f, int min = 0, int max = 0, const char* format = "%d");
bool ColorEdit3(const char* label, float colour[3]);
bool Button(const char* label);
// A typed float field with step buttons (`step`, `fastStep` with the fast modifier); no range.
bool InputFloat(const char* label, float* v, float step = 0.0f, float fastStep = 0.0f, const char* format = "%.3f");
// A float slider over [min, max]; an edit is clamped to it.
bool SliderFloat(const char* label, float* v, float min, float max, const char* format = "%.3f");
// The tooltip of the last widget drawn.
void SetItemTooltip(const char* text);

bool TreeNodeEx(const char* label, int flags);
// A window: its widgets follow until `End`. A queued click on its path is its close button, which
// clears `*open`.
bool Begin(const char* name, bool* open, int flags = 0);
void End();
// A table of `columns` columns (recorded as value 0, the outer size as values 1 and 2, the flags as
// min); its cells follow until `EndTable`. Headless, every row is drawn (no clipping).
bool BeginTable(const char* id, int columns, int flags, float outerWidth = 0.0f, float outerHeight = 0.0f);
void EndTable();
void TableSetupColumn(const char* label);
void TableSetupScrollFreeze(int columns, int rows);
// A text line (at most 255 characters), recorded with the text as its label.
void Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A queued value sets it (non-zero: on).
bool Checkbox(const char* label, bool* v);
// A choice among `count` items, recorded with the chosen index as its value and the items' range; a
// queued value picks an item (rounded, clamped to the list). An index outside the list shows as no
// choice and stays until something is picked.
bool Combo(const char* label, int* current, const char* const* items, int count);
// A line between groups of widgets.
void Separator();
// A text field over `buffer` (`size` bytes, kept terminated): a queued text replaces it, cut to fit.
// True when the text changed, or with ImGuiInputTextFlags_EnterReturnsTrue only when Enter confirmed it.
bool InputText(const char* label, char* buffer, u32 size, int flags = 0);
// A histogram of `count` bars, recorded with the heights, the overlay text as its format and the scale
// (min == max: fitted to the bars, as the value range of the record).
void PlotHistogram(const char* label, const float* values, int count, const char* overlay = nullptr,
                   float scaleMin = 0.0f, float scaleMax = 0.0f);

}  // namespace ImGui
