/*
 * Runs an immediate-mode UI as data: each widget call appends a record to the current context
 * instead of drawing, and takes any input queued for it. Widgets are addressed by path, the labels
 * of the open windows, tables and tree nodes joined with slashes. Input is queued by path and
 * kind, and NewFrame starts an empty record list. The widget calls then consume matching input and
 * write it to the caller's variables. EndFrame drops what no widget took, while the records stay
 * readable until the next NewFrame.
 */
#include "Engine/UI/ImGui.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <cmath>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

namespace ImGui {
namespace {
Context* g_current = nullptr;

// EndFrame passes the queued kind, not that of the widget the sender had in mind: a value meant
// for a missing slider is logged as "float field", because QueueValue queues it as DragFloat.
const char* KindName(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::TreeNode: return "tree node";
    case WidgetKind::DragFloat: return "float field";
    case WidgetKind::DragInt: return "integer field";
    case WidgetKind::ColorEdit3: return "colour editor";
    case WidgetKind::Button: return "button";
    case WidgetKind::Window: return "window";
    case WidgetKind::Table: return "table";
    case WidgetKind::Column: return "table column";
    case WidgetKind::Freeze: return "table freeze";
    case WidgetKind::Text: return "text";
    case WidgetKind::Checkbox: return "checkbox";
    case WidgetKind::InputFloat: return "float input";
    case WidgetKind::SliderFloat: return "float slider";
    case WidgetKind::Combo: return "combo";
    case WidgetKind::Separator: return "separator";
    case WidgetKind::InputText: return "text field";
    case WidgetKind::Histogram: return "histogram";
  }
  return "widget";
}

// A value edit is meant for a drag, input or slider field or a checkbox; a click for a button or a
// window's close button.
bool InputFits(WidgetKind queued, WidgetKind widget) {
  // DragFloat stands here for a single number of any sort. For a combo it is the item index, for a
  // checkbox zero or non-zero.
  if (queued == WidgetKind::DragFloat)
    return widget == WidgetKind::DragFloat || widget == WidgetKind::DragInt || widget == WidgetKind::Checkbox ||
           widget == WidgetKind::InputFloat || widget == WidgetKind::SliderFloat || widget == WidgetKind::Combo;
  if (queued == WidgetKind::Button) return widget == WidgetKind::Button || widget == WidgetKind::Window;
  return queued == widget;
}

// A range applies only when min is below max; equal or reversed bounds mean no limit, so 5 with
// the range 0..0 stays 5.
f32 Clamped(f32 v, f32 min, f32 max) {
  if (min < max) return v < min ? min : (v > max ? max : v);
  return v;
}

// The free widget functions reach their context through here, so calling one outside NewFrame and
// EndFrame, or with no current context, fails the check.
Context& Current() {
  CORE_CHECK(g_current && g_current->InFrame());
  return *g_current;
}

// A float widget's edit: the queued value, clamped to the range when there is one.
bool TakeFloat(Context& c, WidgetRecord& w, float* v) {
  f32 in = 0.0f;
  // The caller must have set the record's range before this point, since the clamp reads it from
  // there.
  if (c.TakeInput(w, &in)) {
    in = Clamped(in, w.min, w.max);
    // Compared after clamping: 12 sent to a field of range 0..10 that already holds 10 is no
    // change.
    w.changed = in != *v;
    *v = in;
  }
  w.value[0] = *v;
  return w.changed;
}
}  // namespace

void Context::NewFrame() {
  CORE_CHECK(!m_inFrame);
  m_inFrame = true;
  // Pending input is left alone here, so what was queued between frames reaches the widgets of
  // this one.
  m_widgets.Clear();
  m_stack.Clear();
}

void Context::EndFrame() {
  CORE_CHECK(m_inFrame);
  // A tree node left open is the drawing code's fault, not the user's.
  CORE_CHECK(m_stack.Empty());
  m_inFrame = false;
  for (const Pending& p : m_pending)
    CORE_LOG(LOG_WARNING, "ImGui: input for '%s' (%s) met no such widget this frame; dropped", p.path.c_str(),
             KindName(p.kind));
  // An input gets one frame's end at most; it does not wait for a widget that may appear later.
  m_pending.Clear();
}

void Context::SetSwitch(StringView name, bool on) {
  for (Named& s : m_switches)
    if (s.name == name) {
      s.on = on;
      return;
    }
  m_switches.PushBack(Named{String(name), on});
}

bool Context::Switch(StringView name) const {
  for (const Named& s : m_switches)
    if (s.name == name) return s.on;
  return false;
}

void Context::Queue(StringView path, WidgetKind kind, const f32* values, u32 count, StringView text) {
  Pending p{String(path), kind, {0.0f, 0.0f, 0.0f}, String(text)};
  // The count must not exceed three, the values a pending input is set up with above.
  for (u32 i = 0; i < count; ++i) p.value[i] = values[i];
  // The last input for a widget before its frame wins.
  for (Pending& q : m_pending)
    if (q.path == path && q.kind == kind) {
      // Replacing in place keeps the earlier input's position. Inputs of different kinds for one
      // path are kept side by side.
      q = std::move(p);
      return;
    }
  m_pending.PushBack(std::move(p));
}

bool Context::QueueValue(StringView path, f32 value) {
  // Clamped would let NaN through, since both its comparisons are false, and the integer widgets
  // could not convert it.
  if (!std::isfinite(value)) {
    CORE_LOG(LOG_ERROR, "ImGui: value for '%.*s' is not a finite number; refused", static_cast<int>(path.len),
             path.ptr);
    return false;
  }
  Queue(path, WidgetKind::DragFloat, &value, 1);
  return true;
}

bool Context::QueueColour(StringView path, f32 r, f32 g, f32 b) {
  const f32 rgb[3] = {r, g, b};
  // All three channels are checked before anything is queued, so a colour is refused as a whole.
  for (f32 c : rgb)
    if (!std::isfinite(c)) {
      CORE_LOG(LOG_ERROR, "ImGui: colour for '%.*s' is not finite; refused", static_cast<int>(path.len), path.ptr);
      return false;
    }
  Queue(path, WidgetKind::ColorEdit3, rgb, 3);
  return true;
}

void Context::QueueClick(StringView path) { Queue(path, WidgetKind::Button, nullptr, 0); }

void Context::QueueText(StringView path, StringView text, bool enter) {
  // The Enter key travels as the input's first value; TakeText turns it back into a flag.
  const f32 confirmed = enter ? 1.0f : 0.0f;
  Queue(path, WidgetKind::InputText, &confirmed, 1, text);
}

bool Context::TakeText(const WidgetRecord& record, String& text, bool& enter) {
  for (u32 i = 0; i < m_pending.Size(); ++i) {
    Pending& p = m_pending[i];
    if (p.path != record.path.View() || p.kind != WidgetKind::InputText) continue;
    // Text and flag must be taken out before EraseAt, which ends the life of the element that p
    // refers to.
    text = std::move(p.text);
    enter = p.value[0] != 0.0f;
    m_pending.EraseAt(i);
    return true;
  }
  return false;
}

// Despite its name, m_closed keeps open nodes as well as closed ones, with `on` meaning open.
// NewFrame does not clear it, so a node's state lasts across frames.
void Context::SetOpen(StringView path, bool open) {
  for (Named& c : m_closed)
    if (c.name == path) {
      c.on = open;
      return;
    }
  m_closed.PushBack(Named{String(path), open});
}

bool Context::IsOpen(StringView path, bool fallback) const {
  for (const Named& c : m_closed)
    if (c.name == path) return c.on;
  // A path that SetOpen never named takes the caller's default.
  return fallback;
}

// When widgets share a path the first one drawn is found. The pointer is of use only until the
// list changes, at the latest at the next NewFrame.
const WidgetRecord* Context::Find(StringView path) const {
  for (const WidgetRecord& w : m_widgets)
    if (w.path == path) return &w;
  return nullptr;
}

// Adds the record and builds its path from the innermost open parent: "Volume" inside node "Sound"
// of window "Tools" becomes "Tools/Sound/Volume". Use the returned reference before the next
// Begin, which adds to the same list.
WidgetRecord& Context::Begin(WidgetKind kind, const char* label) {
  CORE_CHECK(m_inFrame && label);
  WidgetRecord& w = m_widgets.EmplaceBack();
  w.kind = kind;
  w.label = String(label);
  w.depth = m_stack.Size();
  if (!m_stack.Empty()) {
    w.path = m_stack.Back();
    w.path.PushBack('/');
  }
  w.path.Append(StringView(label));
  return w;
}

bool Context::TakeInput(const WidgetRecord& record, f32* out) {
  for (u32 i = 0; i < m_pending.Size(); ++i) {
    const Pending& p = m_pending[i];
    if (p.path != record.path.View() || !InputFits(p.kind, record.kind)) continue;
    // The caller's array needs room for three values with a colour editor and for one otherwise.
    const u32 n = record.kind == WidgetKind::ColorEdit3 ? 3 : 1;
    for (u32 k = 0; k < n; ++k) out[k] = p.value[k];
    // Erasing makes an input count once: a second widget with the same path in this frame does not
    // get it.
    m_pending.EraseAt(i);
    return true;
  }
  return false;
}

// The stack holds paths rather than kinds, so TreePop, End and EndTable all undo the latest push.
void Context::Push(const WidgetRecord& node) { m_stack.PushBack(node.path); }

void Context::Pop() {
  CORE_CHECK(!m_stack.Empty());
  m_stack.PopBack();
}

Context* CreateContext() {
  Context* c = new Context();
  // The first context becomes current by itself; a later one needs SetCurrentContext while another
  // is current.
  if (!g_current) g_current = c;
  return c;
}

void DestroyContext(Context* context) {
  // No other context takes over, so one must be made current before the next widget call.
  if (g_current == context) g_current = nullptr;
  delete context;
}

void SetCurrentContext(Context* context) { g_current = context; }
Context* GetCurrentContext() { return g_current; }

bool TreeNode(const char* label) {
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::TreeNode, label);
  // For a tree node `changed` carries the open state, not an edit.
  w.changed = c.IsOpen(w.path.View());
  // Only an open node is pushed, so TreePop belongs to a true result alone; after false it would
  // remove the parent.
  if (w.changed) c.Push(w);
  return w.changed;
}

void TreePop() { Current().Pop(); }

bool TreeNodeEx(const char* label, int flags) {
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::TreeNode, label);
  // The flag decides only until SetOpen has stored a state for this path.
  w.changed = c.IsOpen(w.path.View(), (flags & ImGuiTreeNodeFlags_DefaultOpen) != 0);
  if (w.changed) c.Push(w);
  return w.changed;
}

bool Begin(const char* name, bool* open, int flags) {
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::Window, name);
  w.min = static_cast<f32>(flags);
  // A queued click on the window's path is its close button.
  f32 unused[3];
  // The window is still recorded and pushed in the frame of the click. Without an `open` variable
  // the click is not taken, and EndFrame reports it.
  if (open && c.TakeInput(w, unused)) *open = false;
  w.changed = true;
  // Pushed whatever `open` says, so each Begin needs its End.
  c.Push(w);
  return true;
}

void End() { Current().Pop(); }

bool BeginTable(const char* id, int columns, int flags, float outerWidth, float outerHeight) {
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::Table, id);
  // The record's general fields are reused: the values hold columns, width and height, and min
  // holds the flags.
  w.value[0] = static_cast<f32>(columns);
  w.value[1] = outerWidth;
  w.value[2] = outerHeight;
  w.min = static_cast<f32>(flags);
  w.changed = true;
  c.Push(w);
  return true;
}

void EndTable() { Current().Pop(); }

// A column is not pushed, so widgets that follow are children of the table and not of the column.
void TableSetupColumn(const char* label) { Current().Begin(WidgetKind::Column, label); }

void TableSetupScrollFreeze(int columns, int rows) {
  WidgetRecord& w = Current().Begin(WidgetKind::Freeze, "freeze");
  w.value[0] = static_cast<f32>(columns);
  w.value[1] = static_cast<f32>(rows);
}

void Text(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 255 characters and the terminator. The result serves as the label, so
  // the record's path changes with the text.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  Current().Begin(WidgetKind::Text, text);
}

bool InputText(const char* label, char* buffer, u32 size, int flags) {
  CORE_CHECK(buffer && size > 0);
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::InputText, label);
  // Ends the buffer before strlen and String read it, in case the caller's text has no terminator.
  buffer[size - 1] = '\0';
  String typed;
  bool enter = false;
  bool changed = false;
  if (c.TakeText(w, typed, enter)) {
    // One byte stays for the terminator: "abcdefghij" typed into a buffer of 8 leaves "abcdefg".
    const u32 n = typed.Length() < size - 1 ? typed.Length() : size - 1;
    // Lengths are compared first, so memcmp only runs over bytes that both texts have.
    changed = n != std::strlen(buffer) || std::memcmp(buffer, typed.c_str(), n) != 0;
    std::memcpy(buffer, typed.c_str(), n);
    buffer[n] = '\0';
  }
  w.text = String(buffer);
  // With the flag, Enter alone gives true, even for unchanged text; an edit without Enter still
  // reaches the buffer but returns false.
  w.changed = (flags & ImGuiInputTextFlags_EnterReturnsTrue) ? enter : changed;
  return w.changed;
}

bool Checkbox(const char* label, bool* v) {
  CORE_CHECK(v);
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::Checkbox, label);
  f32 in = 0.0f;
  if (c.TakeInput(w, &in)) {
    const bool on = in != 0.0f;
    w.changed = on != *v;
    *v = on;
  }
  w.value[0] = *v ? 1.0f : 0.0f;
  return w.changed;
}

bool DragFloat(const char* label, float* v, float /*speed*/, float min, float max, const char* format) {
  CORE_CHECK(v);
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::DragFloat, label);
  w.min = min;
  w.max = max;
  w.format = String(format ? format : "%.3f");
  return TakeFloat(c, w, v);
}

bool DragInt(const char* label, int* v, float /*speed*/, int min, int max, const char* format) {
  CORE_CHECK(v);
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::DragInt, label);
  w.min = static_cast<f32>(min);
  w.max = static_cast<f32>(max);
  w.format = String(format ? format : "%d");
  f32 in = 0.0f;
  // The range is applied before rounding: with 0..5, 7.6 gives 5 and 2.5 gives 3, as std::round
  // takes halves away from zero.
  if (c.TakeInput(w, &in)) {
    in = std::round(Clamped(in, w.min, w.max));
    // An unranged field too keeps the conversion defined (2147483520 is the largest float below 2^31).
    in = Clamped(in, -2147483648.0f, 2147483520.0f);
    const int n = static_cast<int>(in);
    w.changed = n != *v;
    *v = n;
  }
  w.value[0] = static_cast<f32>(*v);
  return w.changed;
}

bool ColorEdit3(const char* label, float colour[3]) {
  CORE_CHECK(colour);
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::ColorEdit3, label);
  w.min = 0.0f;
  w.max = 1.0f;
  f32 in[3];
  if (c.TakeInput(w, in)) {
    for (u32 k = 0; k < 3; ++k) {
      in[k] = Clamped(in[k], 0.0f, 1.0f);
      // Accumulates over the channels, so one that differs is enough. Sending (1.2, 0.5, -0.1)
      // stores (1, 0.5, 0).
      w.changed = w.changed || in[k] != colour[k];
      colour[k] = in[k];
    }
  }
  for (u32 k = 0; k < 3; ++k) w.value[k] = colour[k];
  return w.changed;
}

bool Button(const char* label) {
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::Button, label);
  f32 unused[3];
  // A click carries no value of interest; taking it from the queue is the whole result.
  w.changed = c.TakeInput(w, unused);
  return w.changed;
}

bool InputFloat(const char* label, float* v, float /*step*/, float /*fastStep*/, const char* format) {
  CORE_CHECK(v);
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::InputFloat, label);
  w.format = String(format ? format : "%.3f");
  // No range is set here, so TakeFloat works with whatever bounds a new record starts with.
  return TakeFloat(c, w, v);
}

bool SliderFloat(const char* label, float* v, float min, float max, const char* format) {
  CORE_CHECK(v);
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::SliderFloat, label);
  w.min = min;
  w.max = max;
  w.format = String(format ? format : "%.3f");
  return TakeFloat(c, w, v);
}

bool Combo(const char* label, int* current, const char* const* items, int count) {
  CORE_CHECK(current && (items || count <= 0));
  Context& c = Current();
  WidgetRecord& w = c.Begin(WidgetKind::Combo, label);
  w.min = 0.0f;
  w.max = count > 0 ? static_cast<f32>(count - 1) : 0.0f;
  f32 in = 0.0f;
  // The input is taken before the count is tested, so with an empty list it is used up without
  // effect and without a warning at the frame's end.
  if (c.TakeInput(w, &in) && count > 0) {
    const int n = static_cast<int>(std::round(Clamped(in, w.min, w.max)));
    w.changed = n != *current;
    *current = n;
  }
  w.value[0] = static_cast<f32>(*current);
  // An index outside the list, or a null item, is shown as empty text instead of being read.
  w.format = String(*current >= 0 && *current < count && items[*current] ? items[*current] : "");
  return w.changed;
}

// The empty label leaves a path ending in a slash when a parent is open, such as "Tools/".
void Separator() { Current().Begin(WidgetKind::Separator, ""); }

void PlotHistogram(const char* label, const float* values, int count, const char* overlay, float scaleMin,
                   float scaleMax) {
  CORE_CHECK(values || count <= 0);
  WidgetRecord& w = Current().Begin(WidgetKind::Histogram, label);
  f32 low = scaleMin, high = scaleMax;
  // Equal bounds ask for automatic scaling: the values 3, 1, 4 give the range 1..4.
  if (scaleMin == scaleMax && count > 0) {
    low = high = values[0];
    for (int i = 0; i < count; ++i) {
      low = values[i] < low ? values[i] : low;
      high = values[i] > high ? values[i] : high;
    }
  }
  // The values are copied, so the caller's array need not outlive the call.
  for (int i = 0; i < count; ++i) w.plot.PushBack(values[i]);
  w.value[0] = static_cast<f32>(count > 0 ? count : 0);
  w.min = low;
  w.max = high;
  w.format = String(overlay ? overlay : "");
}

void SetItemTooltip(const char* text) {
  // Belongs directly after the widget it describes; with no widget yet in this frame the check
  // fails.
  WidgetRecord* last = Current().Last();
  CORE_CHECK(last);
  last->tooltip = String(text ? text : "");
}

}  // namespace ImGui
