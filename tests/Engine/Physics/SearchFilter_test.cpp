/*
 * Pins down BuildSearchFilter, which turns typed text and a column table into an SQL condition and
 * the value for its $1 parameter. One test compares both outputs for a list of inputs over three
 * columns; the other covers an exact text match, a table with no columns and a column without a
 * name.
 */
#include "Engine/Physics/SearchFilter.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Text/String.h"

namespace Engine_Physics_SearchFilter_test {
namespace {

// The entry with a null name ends the table, since no count is passed. With the first flag 0 a
// column is compared as a bigint; with both flags 1 it matches a lowercased prefix.
const SearchColumn kClanColumns[] = {
    {"cid", 0, 0, "id"},
    {"name", 1, 1, "data->>'name'"},
    {"tag", 1, 1, "data->>'tag'"},
    {nullptr, 0, 0, nullptr},
};

const char* const kName = "( (lower(data->>'name')) LIKE lower($1::text)||'%')";
const char* const kTag = "( (lower(data->>'tag')) LIKE lower($1::text)||'%')";
const char* const kId = "( (id)::bigint = $1::bigint)";

struct Case {
  const char* text;
  std::string filter;
  std::string param;
};

TEST(SearchFilter, ClausesAndParameterFollowTheText) {
  const Case cases[] = {
      {" \t\r\n ", "FALSE", ""},
      {"", "FALSE", ""},
      {"Wolf_1", std::string(kName) + " OR " + kTag, "Wolf\\_1"},
      {"100%", std::string(kName) + " OR " + kTag, "100\\%"},
      // A backslash is escaped too, so a trailing one cannot swallow the pattern's own "%".
      {"a\\", std::string(kName) + " OR " + kTag, "a\\\\"},
      {"123", std::string(kId) + " OR " + kName + " OR " + kTag, "123"},
      {"  cid:42 ", kId, "42"},
      {"cid:-7", kId, "-7"},
      {"cid: 42", kId, "42"},
      {"cid:abc", "FALSE", ""},
      {"cid:0", "FALSE", ""},
      // Only the whole value counts: trailing text, overflow and a bare sign give no search.
      {"cid:42abc", "FALSE", ""},
      {"cid:9223372036854775808", "FALSE", ""},
      {"cid:-9223372036854775808", kId, "-9223372036854775808"},
      {"cid:+", "FALSE", ""},
      {"tag:", "FALSE", ""},
      {"clan:Wolves", "FALSE", ""},
      {"name:a_b", kName, "a_b"},  // escaping is for text without a colon
      {"name:b:c", kName, "b:c"},
      {"ci:42", "FALSE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    String filter, param;
    // Both outputs start with old text, so a case passes only if the call replaces them, even
    // where the parameter ends up empty.
    filter.Assign("stale");
    param.Assign("stale");
    BuildSearchFilter(c.text, kClanColumns, filter, param);
    EXPECT_EQ(std::string(filter.c_str()), c.filter);
    EXPECT_EQ(std::string(param.c_str()), c.param);
  }
}

TEST(SearchFilter, ColumnKindsAndAnEmptyTable) {
  // A null expression makes the column's own name the SQL operand, as in (title)::text.
  const SearchColumn columns[] = {{"title", 1, 0, nullptr}, {"n", 0, 0, nullptr}, {nullptr, 0, 0, nullptr}};
  String filter, param;
  BuildSearchFilter("title:Ace", columns, filter, param);
  EXPECT_STREQ(filter.c_str(), "( (title)::text = $1::text)");
  BuildSearchFilter("n:5", columns, filter, param);
  EXPECT_STREQ(filter.c_str(), "( (n)::bigint = $1::bigint)");
  const SearchColumn none[] = {{nullptr, 0, 0, nullptr}};
  // With no columns the filter is empty rather than FALSE, yet the parameter still receives the
  // text.
  BuildSearchFilter("anything", none, filter, param);
  EXPECT_STREQ(filter.c_str(), "");
  EXPECT_STREQ(param.c_str(), "anything");
  String out;
  SearchColumn nameless;
  nameless.AppendClause(out);
  EXPECT_TRUE(out.Empty());
}

}  // namespace
}  // namespace Engine_Physics_SearchFilter_test
