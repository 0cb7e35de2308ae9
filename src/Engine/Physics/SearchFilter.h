// The filter part of a WHERE clause for back-end record searches (the clan search): free text, or a
// column name, ":" and a value, over a table of searchable columns supplied by the caller. The result
// is the filter text and the one query parameter `$1`; the search text never enters the SQL text, it
// travels only as the bound parameter. Text that cannot be searched gives the filter "FALSE", which
// matches no record. Any thread; no state.
#pragma once
#include "Core/Base/Types.h"

class String;

struct SearchColumn {
  const char* name = nullptr;        // as typed before ":"; null ends a table
  i32 isText = 0;                    // non-zero: compared as text; zero: as a 64-bit integer
  i32 prefixMatch = 0;               // non-zero: case-insensitive prefix match (text columns)
  const char* expression = nullptr;  // the SQL yielding the value; null: `name`

  // Appends this column's clause over $1 (nothing when it has neither expression nor name).
  void AppendClause(String& out) const;
};

// `columns` ends at the entry whose name is null.
void BuildSearchFilter(const char* searchText, const SearchColumn* columns, String& filterOut, String& paramOut);
