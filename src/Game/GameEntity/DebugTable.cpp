/*
 * Builds the row list of a developer window: every adder ends in Text, which stamps the current
 * depth, while Summary and MarkWarning amend the last row and so must directly follow the call
 * that added it.
 */
#include "Game/GameEntity/DebugTable.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void DebugTable::Clear() {
  m_rows.Clear();
  m_depth = 0;
}

void DebugTable::Text(const char* label, const char* value) {
  m_rows.PushBack(Row());
  Row& r = m_rows.Back();
  r.depth = m_depth;
  r.label.Assign(label ? label : "");
  r.value.Assign(value ? value : "");
}

void DebugTable::Int(const char* label, i64 value) { Format(label, "%d", static_cast<int>(value)); }
void DebugTable::Float(const char* label, f64 value) { Format(label, "%f", value); }
void DebugTable::Bool(const char* label, bool value) { Text(label, value ? "true" : "false"); }

void DebugTable::Format(const char* label, const char* format, ...) {
  char text[512];
  va_list args;
  // Text beyond 511 characters is cut off.
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  Text(label, text);
}

bool DebugTable::Node(const char* label, bool open) {
  Text(label, "");
  Row& r = m_rows.Back();
  r.node = true;
  r.open = open;
  // Only an open node deepens the rows, so call EndNode only after a Node that returned true;
  // after a closed one it would pull the outer node's remaining rows out a level.
  if (open) ++m_depth;
  return open;
}

void DebugTable::EndNode() {
  if (m_depth > 0) --m_depth;
}

void DebugTable::Summary(const char* format, ...) {
  if (m_rows.Empty()) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  m_rows.Back().value.Assign(text);
}

void DebugTable::MarkWarning() {
  if (!m_rows.Empty()) m_rows.Back().warning = true;
}

const DebugTable::Row* DebugTable::Find(const char* label) const {
  for (const Row& r : m_rows)
    if (std::strcmp(r.label.Data(), label) == 0) return &r;
  return nullptr;
}
