/*
 * Runs a chain of regular-expression rules over a text with PCRE2. ApplyRegexSubstitutions cuts
 * out one rule at a time and hands it to ApplyRule, which compiles the expression, has
 * TranslateReplacement turn the replacement into PCRE2's syntax, and substitutes in a working
 * copy. That copy is moved into target only after the last rule has succeeded, so a failure midway
 * leaves target as it was.
 */
#include "Net/RegexSubstitutions.h"

// pcre2.h picks its 8-bit function names and types from this, so it must stand before the include.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"

namespace {

// Enough for any URL rewrite; a pattern that needs more is refused instead of running on.
constexpr u32 kMatchLimit = 1000000;
constexpr u32 kDepthLimit = 10000;
// A rewritten URL never needs more; rules that double the text each time would otherwise grow it
// without end.
constexpr u32 kMaxResultBytes = 64 * 1024;

i32 FindByte(StringView s, char c, u32 from) {
  for (u32 i = from; i < s.len; ++i)
    if (s.ptr[i] == c) return static_cast<i32>(i);
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The ECMAScript replacement format in PCRE2's. False for forms PCRE2 cannot express.
bool TranslateReplacement(StringView r, u32 groups, String& out) {
  for (u32 i = 0; i < r.len; ++i) {
    const char c = r.ptr[i];
    if (c != '$') {
      out.PushBack(c);
      continue;
    }
    // Zero stands for the end of the text, so a trailing '$' reaches the last branch and is kept
    // as a literal dollar.
    const char n = i + 1 < r.len ? r.ptr[i + 1] : 0;
    if (n == '$') {
      out.Append("$$", 2);
      ++i;
    } else if (n == '&') {
      out.Append("${0}", 4);
      ++i;
    } else if (n == '`' || n == '\'') {
      return false;
    } else if (IsDigit(n)) {
      const char m = i + 2 < r.len ? r.ptr[i + 2] : 0;
      const u32 one = static_cast<u32>(n - '0');
      // Zero means no two-digit number. With 3 groups "$12" gives two = 12, which is too large, so
      // it becomes "${1}" and the '2' follows as plain text; with 12 groups it becomes "${12}".
      const u32 two = IsDigit(m) ? one * 10 + static_cast<u32>(m - '0') : 0;
      if (two >= 1 && two <= groups) {
        out.AppendFormat("${%u}", two);
        i += 2;
      } else if (one >= 1 && one <= groups) {
        // The braces keep PCRE2 from reading a digit that follows into the group number.
        out.AppendFormat("${%u}", one);
        i += 1;
      } else {
        out.Append("$$", 2);  // no such group: the text stays as written
      }
    } else {
      out.Append("$$", 2);
    }
  }
  return true;
}

// Owns the PCRE2 objects of one rule, so that every early return in ApplyRule frees those made so
// far.
struct Code {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  pcre2_match_context* context = nullptr;
  ~Code() {
    if (match) pcre2_match_data_free(match);
    if (context) pcre2_match_context_free(context);
    if (code) pcre2_code_free(code);
  }
};

bool ApplyRule(String& target, StringView expression, StringView replacement, StringView rule) {
  Code c;
  int err = 0;
  PCRE2_SIZE errOffset = 0;
  c.code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.ptr ? expression.ptr : ""), expression.len,
                    PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C, &err, &errOffset, nullptr);
  if (!c.code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(err, message, sizeof message);
    CORE_LOG(LOG_ERROR, "ApplyRegexSubstitutions: expression of rule '%.*s' does not compile at %u: %s",
             static_cast<int>(rule.len), rule.ptr, static_cast<u32>(errOffset), reinterpret_cast<char*>(message));
    return false;
  }
  u32 groups = 0;
  pcre2_pattern_info(c.code, PCRE2_INFO_CAPTURECOUNT, &groups);
  String repl;
  if (!TranslateReplacement(replacement, groups, repl)) {
    CORE_LOG(LOG_ERROR, "ApplyRegexSubstitutions: replacement of rule '%.*s' uses $` or $' (not supported)",
             static_cast<int>(rule.len), rule.ptr);
    return false;
  }
  c.match = pcre2_match_data_create_from_pattern(c.code, nullptr);
  c.context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(c.context, kMatchLimit);
  pcre2_set_depth_limit(c.context, kDepthLimit);
  Vector<char> out;
  // A first guess only. When it is too small, PCRE2 reports the size it needs and the second round
  // runs with that.
  PCRE2_SIZE outLength = target.Length() + repl.Length() + 129;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.Clear();
    out.AppendZeroed(static_cast<u32>(outLength + 1));
    PCRE2_SIZE length = outLength + 1;
    const int rc = pcre2_substitute(c.code, reinterpret_cast<PCRE2_SPTR>(target.c_str()), target.Length(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, c.match, c.context,
                                    reinterpret_cast<PCRE2_SPTR>(repl.c_str()), repl.Length(),
                                    reinterpret_cast<PCRE2_UCHAR*>(out.Data()), &length);
    const bool needsMore = rc == PCRE2_ERROR_NOMEMORY && attempt == 0;
    const PCRE2_SIZE resultLength = needsMore ? length - 1 : length;  // the length it needs counts the zero
    // Tested before the second round, so a result over the limit is refused without a buffer being
    // allocated for it.
    if ((rc >= 0 || needsMore) && resultLength > kMaxResultBytes) {
      CORE_LOG(LOG_ERROR, "ApplyRegexSubstitutions: a rule makes a text of %llu bytes (at most %u): '%.*s'",
               static_cast<unsigned long long>(resultLength), kMaxResultBytes, static_cast<int>(rule.len), rule.ptr);
      return false;
    }
    if (rc >= 0) {
      target.AssignN(out.Data(), static_cast<u32>(length));
      return true;
    }
    if (needsMore) {
      outLength = length;  // the length it needs
      continue;
    }
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(rc, message, sizeof message);
    CORE_LOG(LOG_ERROR, "ApplyRegexSubstitutions: rule '%.*s' failed: %s", static_cast<int>(rule.len), rule.ptr,
             reinterpret_cast<char*>(message));
    return false;
  }
  return false;
}

}  // namespace

bool ApplyRegexSubstitutions(String& target, StringView rules) {
  String work(target);
  StringView rest = rules;
  while (rest.len > 0) {
    // The first byte of each rule chooses its delimiter and there is no escape for it, so it must
    // not occur in the expression or the replacement. Rules of one chain may use different
    // delimiters.
    const char delimiter = rest.ptr[0];
    const i32 second = FindByte(rest, delimiter, 1);
    const i32 third = second < 0 ? -1 : FindByte(rest, delimiter, static_cast<u32>(second) + 1);
    if (third < 0) break;
    // In "|old|new|" second is 4 and third is 8, so the expression is the 3 bytes from 1 and the
    // replacement the 3 bytes from 5.
    const StringView expression = rest.Sub(1, static_cast<u32>(second) - 1);
    const StringView replacement = rest.Sub(static_cast<u32>(second) + 1, static_cast<u32>(third - second) - 1);
    if (!ApplyRule(work, expression, replacement, rest.Sub(0, static_cast<u32>(third) + 1))) return false;
    // Blanks after a rule must be skipped, or the first of them would be taken as the next rule's
    // delimiter.
    u32 next = static_cast<u32>(third) + 1;
    while (next < rest.len && (rest.ptr[next] == ' ' || rest.ptr[next] == '\t')) ++next;
    rest = rest.Sub(next);
  }
  target = std::move(work);
  return true;
}
