// The rows a debug table holds under one of its nodes, for the tests of the developer windows.
#pragma once
#include <cstdlib>
#include <string>

#include "Game/GameEntity/DebugTable.h"

namespace car_test {
// The rows that follow the first node with that label (until the next row at the node's depth or
// above), as "label=value" lines; empty when there is no such node.
inline std::string RowsUnder(const DebugTable& table, const char* node) {
  std::string out;
  const auto& rows = table.Rows();
  for (u32 i = 0; i < rows.Size(); ++i) {
    if (!rows[i].node || std::string(rows[i].label.Data()) != node) continue;
    for (u32 j = i + 1; j < rows.Size() && rows[j].depth > rows[i].depth; ++j)
      out += std::string(rows[j].label.Data()) + "=" + (rows[j].value.Data() ? rows[j].value.Data() : "") + "\n";
    break;
  }
  return out;
}
// The number on a "label=value" line of such rows (-12345 when the label is absent).
inline double RowValue(const std::string& rows, const char* label) {
  const std::string key = std::string("\n") + label + "=", text = "\n" + rows;
  const size_t at = text.find(key);
  return at == std::string::npos ? -12345.0 : std::atof(text.c_str() + at + key.size());
}
}  // namespace car_test
