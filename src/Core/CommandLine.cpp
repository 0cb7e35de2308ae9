/*
 * Cuts a text into blank-separated tokens, gathers them into option groups and answers lookups
 * over the result. Parse does the building: it copies the text, ends each token in place, then
 * derives the searched range and the groups from the token array. ParseArgv only joins its
 * arguments and hands the line to Parse. Lookups return views into the private copy, so a view is
 * valid until the next Parse, Clear or destruction. The CommandLine functions forward to one
 * process-wide instance without a lock, so Init has to finish before other threads read.
 */
#include "Core/CommandLine.h"

#include <cstring>

#include "Core/Memory/GlobalHeap.h"

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsOption(StringView t) { return t.len > 0 && (t.ptr[0] == '-' || t.ptr[0] == '+'); }

// The process command line lives for the whole run: other threads may still read it while the process
// exits, so it is constant-initialised and never destroyed (its storage stays reachable to the end).
union ProcessCommandLine {
  CommandLineTokens tokens;
  constexpr ProcessCommandLine() : tokens() {}
  ~ProcessCommandLine() {}
};
constinit ProcessCommandLine g_process;

}  // namespace

CommandLineTokens::~CommandLineTokens() { Clear(); }

void CommandLineTokens::Clear() {
  if (m_text) GlobalHeap::Free(m_text);
  if (m_tokens) GlobalHeap::Free(m_tokens);
  if (m_groups) GlobalHeap::Free(m_groups);
  // Nulling the pointers lets Clear run twice, or the destructor run after it, without freeing a
  // block again.
  m_text = nullptr;
  m_tokens = nullptr;
  m_groups = nullptr;
  m_tokenCount = m_searchedCount = m_groupCount = 0;
}

void CommandLineTokens::Parse(StringView text) {
  // The text may be one of our own tokens: the old copy is freed only after the new one is made.
  char* oldText = m_text;
  StringView* oldTokens = m_tokens;
  CommandLineGroup* oldGroups = m_groups;
  m_text = nullptr;
  m_tokens = nullptr;
  m_groups = nullptr;
  m_tokenCount = m_searchedCount = m_groupCount = 0;
  struct FreeOld {
    char* t;
    StringView* k;
    CommandLineGroup* g;
    ~FreeOld() {
      if (t) GlobalHeap::Free(t);
      if (k) GlobalHeap::Free(k);
      if (g) GlobalHeap::Free(g);
    }
  } freeOld{oldText, oldTokens, oldGroups};
  const u32 len = text.len;
  // This pass only counts, so both arrays can be allocated once at their final size.
  u32 count = 0;
  for (u32 i = 0; i < len;) {
    while (i < len && IsBlank(text.ptr[i])) ++i;
    if (i == len) break;
    ++count;
    while (i < len && !IsBlank(text.ptr[i])) ++i;
  }
  // A blank text leaves the object empty; freeOld still releases the old blocks on this return.
  if (count == 0) return;

  m_text = static_cast<char*>(GlobalHeap::Alloc(size_t(len) + 1));
  std::memcpy(m_text, text.ptr, len);
  m_text[len] = 0;
  m_tokens = static_cast<StringView*>(GlobalHeap::Alloc(sizeof(StringView) * count));
  // Each group holds at least one token, so the token count is enough room for the groups.
  m_groups = static_cast<CommandLineGroup*>(GlobalHeap::Alloc(sizeof(CommandLineGroup) * count));

  u32 n = 0;
  for (u32 i = 0; i < len;) {
    while (i < len && IsBlank(m_text[i])) ++i;
    if (i == len) break;
    u32 start = i;
    while (i < len && !IsBlank(m_text[i])) ++i;
    m_tokens[n++] = StringView(m_text + start, i - start);
    if (i < len) m_text[i++] = 0;  // the separator becomes the token's terminator
  }
  m_tokenCount = n;

  m_searchedCount = n;
  for (u32 t = 0; t < n; ++t) {
    if (m_tokens[t] == StringView("--")) {
      m_searchedCount = t;
      break;
    }
  }
  for (u32 t = 0; t < m_searchedCount; ++t) {
    // "app -w 800 +set x 1 -- -y" gives 8 tokens, 6 of them searched, and the groups {0,1}, {1,2}
    // and {3,3}. A negative number such as "-5" also opens a group, so it never becomes the value
    // of the option before it.
    if (m_groupCount == 0 || IsOption(m_tokens[t])) {
      m_groups[m_groupCount++] = CommandLineGroup{t, 1};
    } else {
      ++m_groups[m_groupCount - 1].count;
    }
  }
}

void CommandLineTokens::ParseArgv(int argc, const char* const* argv) {
  size_t total = 0;
  // One extra byte per argument covers the blank put between neighbours.
  for (int i = 0; i < argc; ++i) total += (argv[i] ? std::strlen(argv[i]) : 0) + 1;
  // A string view carries a 32-bit length; a longer line (beyond any real system's limit) keeps what fits.
  if (total > 0xFFFFFFF0u) total = 0xFFFFFFF0u;
  char* joined = static_cast<char*>(GlobalHeap::Alloc(total + 1));
  size_t at = 0;
  for (int i = 0; i < argc && at < total; ++i) {
    if (i > 0) joined[at++] = ' ';
    size_t n = argv[i] ? std::strlen(argv[i]) : 0;
    if (n > total - at) n = total - at;
    std::memcpy(joined + at, argv[i], n);
    at += n;
  }
  // Argument boundaries are lost here: an argument "a b" becomes two tokens. Parse makes its own
  // copy, so the joined line can be freed straight after.
  Parse(StringView(joined, static_cast<u32>(at)));
  GlobalHeap::Free(joined);
}

StringView CommandLineTokens::Token(u32 index) const { return index < m_tokenCount ? m_tokens[index] : StringView(); }

CommandLineGroup CommandLineTokens::Group(u32 index) const {
  return index < m_groupCount ? m_groups[index] : CommandLineGroup{};
}

bool CommandLineTokens::Has(StringView token) const {
  for (u32 t = 0; t < m_searchedCount; ++t) {
    if (m_tokens[t] == token) return true;
  }
  return false;
}

bool CommandLineTokens::FindValue(StringView option, StringView* value) const {
  for (u32 g = 0; g < m_groupCount; ++g) {
    const CommandLineGroup& group = m_groups[g];
    // A group without a value is passed over, so "-w -w 800" still finds 800. When nothing
    // matches, *value is left untouched.
    if (group.count > 1 && m_tokens[group.first] == option) {
      if (value) *value = m_tokens[group.first + 1];
      return true;
    }
  }
  return false;
}

StringView CommandLineTokens::FindOptionValue(const StringView* options, u32 count, StringView fallback) const {
  StringView value;
  // The order of the list decides, not the order on the command line: for {"-a", "-b"}, the line
  // "app -b 1 -a 2" gives 2.
  for (u32 i = 0; i < count; ++i) {
    if (FindValue(options[i], &value)) return value;
  }
  return fallback;
}

namespace CommandLine {

void Init(int argc, const char* const* argv) { g_process.tokens.ParseArgv(argc, argv); }
void Init(StringView text) { g_process.tokens.Parse(text); }
const CommandLineTokens& Get() { return g_process.tokens; }

bool HasArg(StringView token) { return g_process.tokens.Has(token); }
bool GetArgValue(StringView option, StringView* value) { return g_process.tokens.FindValue(option, value); }

StringView GetOptionValue(std::initializer_list<StringView> options, StringView fallback) {
  return g_process.tokens.FindOptionValue(options.begin(), static_cast<u32>(options.size()), fallback);
}

}  // namespace CommandLine
