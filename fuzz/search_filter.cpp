// Search text of any bytes through the filter builder. The search text must never reach the SQL text:
// the filter is "FALSE", empty, or clauses of the column table joined by " OR ", and an integer
// column's parameter is a plain decimal number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/Text/String.h"
#include "Engine/Physics/SearchFilter.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {

const SearchColumn kColumns[] = {
    {"cid", 0, 0, "id"},
    {"name", 1, 1, "data->>'name'"},
    {"tag", 1, 0, nullptr},
    {nullptr, 0, 0, nullptr},
};

bool IsClauseList(const std::string& filter) {
  std::string clauses[3];
  for (int i = 0; i < 3; ++i) {
    String s;
    kColumns[i].AppendClause(s);
    clauses[i] = s.c_str();
  }
  size_t at = 0;
  while (at < filter.size()) {
    bool matched = false;
    for (const std::string& c : clauses) {
      if (filter.compare(at, c.size(), c) == 0) {
        at += c.size();
        matched = true;
        break;
      }
    }
    if (!matched) return false;
    if (at == filter.size()) return true;
    if (filter.compare(at, 4, " OR ") != 0) return false;
    at += 4;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  String filter, param;
  BuildSearchFilter(text.c_str(), kColumns, filter, param);
  const std::string f = filter.c_str();
  Require(f == "FALSE" || f.empty() || IsClauseList(f));
  Require(param.Length() <= 2 * text.size() + 1);
  if (f == "( (id)::bigint = $1::bigint)" && text.find(':') != std::string::npos) {
    const char* p = param.c_str();
    if (*p == '-') ++p;
    Require(*p != 0);
    for (; *p; ++p) Require(*p >= '0' && *p <= '9');
  }
  return 0;
}
