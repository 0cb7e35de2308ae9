// The rows a developer window draws: label and value cells, and tree nodes spanning a row, in draw
// order with their nesting depth. Windows fill a table each frame; the docking window layer draws it
// (until then the rows are what a window shows, and tests read them). Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"

class DebugTable {
 public:
  struct Row {
    u32 depth = 0;
    bool node = false;  // a tree node; its rows follow at depth + 1 while it is open
    bool open = false;
    bool warning = false;  // drawn in the warning text colour
    String label;
    String value;
  };

  void Clear();
  void Text(const char* label, const char* value);
  void Int(const char* label, i64 value);            // "%d"
  void Float(const char* label, f64 value);          // "%f"
  void Bool(const char* label, bool value);          // "true" / "false"
  void Format(const char* label, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A tree node; its state is `open` (the caller keeps it). Returns whether its rows follow.
  bool Node(const char* label, bool open);
  // Ends the rows of the last open node.
  void EndNode();
  // The value cell of the row added last (a closed node's summary).
  void Summary(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The row added last is drawn in the warning text colour.
  void MarkWarning();

  const Vector<Row>& Rows() const { return m_rows; }
  // The value of the first row with the label (null when none).
  const Row* Find(const char* label) const;

 private:
  Vector<Row> m_rows;
  u32 m_depth = 0;
};
