// The process command line as tokens and option groups.
//
// Tokens are split at blanks, tabs, carriage returns and line feeds; quotes have no meaning (the
// process command line is split on white space only). The first token is the program path. A token
// whose first character is '-' or '+' starts a new option group, any other token extends the current
// group, and a leading non-option token forms a group of its own. Queries search only the tokens and
// groups before the first token that is exactly "--"; the tokens after it are kept for whoever wants them.
//
// Threads: the process command line is set once at start-up on the main thread (`CommandLine::Init`) and
// read afterwards from any thread without locks. `CommandLineTokens` is a plain value owned by its user.
#pragma once
#include <initializer_list>

#include "Core/Base/StringView.h"

// One option group: the option's token and the tokens of its values.
struct CommandLineGroup {
  u32 first = 0;  // index of the option's token
  u32 count = 0;  // tokens of the group, the option included
};

class CommandLineTokens {
 public:
  CommandLineTokens() = default;
  ~CommandLineTokens();
  CommandLineTokens(const CommandLineTokens&) = delete;
  CommandLineTokens& operator=(const CommandLineTokens&) = delete;

  // Replaces the tokens with those of the text. Any length is accepted: the copy is sized to the text.
  void Parse(StringView text);
  // argv joined with single blanks, then tokenised by the same rule as a text.
  void ParseArgv(int argc, const char* const* argv);
  void Clear();

  // Every token, "--" and what follows it included.
  u32 TokenCount() const { return m_tokenCount; }
  StringView Token(u32 index) const;
  // Tokens before the first "--" (all of them when there is none).
  u32 SearchedTokenCount() const { return m_searchedCount; }
  // The groups formed by the searched tokens.
  u32 GroupCount() const { return m_groupCount; }
  CommandLineGroup Group(u32 index) const;
  StringView GroupToken(const CommandLineGroup& group, u32 i) const { return Token(group.first + i); }

  // True when a searched token equals the text exactly (length and bytes, case-sensitive).
  bool Has(StringView token) const;
  // The first searched group whose option equals the text and that has a value: its first value.
  bool FindValue(StringView option, StringView* value) const;
  // The value of the first option of the list that has one, else the default.
  StringView FindOptionValue(const StringView* options, u32 count, StringView fallback) const;
  // Calls fn(name, value) for every "--cvar" group that holds a name and a value, in order.
  // A group with only a name is skipped.
  template <class Fn>
  void ForEachCvar(Fn&& fn) const {
    for (u32 g = 0; g < m_groupCount; ++g) {
      CommandLineGroup group = Group(g);
      if (group.count >= 3 && GroupToken(group, 0) == StringView("--cvar"))
        fn(GroupToken(group, 1), GroupToken(group, 2));
    }
  }

 private:
  char* m_text = nullptr;  // private copy; tokens point into it and are NUL-terminated there
  StringView* m_tokens = nullptr;
  CommandLineGroup* m_groups = nullptr;
  u32 m_tokenCount = 0;
  u32 m_searchedCount = 0;
  u32 m_groupCount = 0;
};

namespace CommandLine {
// Start-up: sets the process command line.
void Init(int argc, const char* const* argv);
void Init(StringView text);
const CommandLineTokens& Get();

bool HasArg(StringView token);
inline bool HasArg(const char* token, u32 length) { return HasArg(StringView(token, length)); }
// Group reading: the value comes only from the option's own group, so a following "-x" is never a value.
bool GetArgValue(StringView option, StringView* value);
// Same query under the name some callers use.
inline bool GetValue(StringView option, StringView* value) { return GetArgValue(option, value); }
// The value after the first of the named options found (e.g. {"-dsCloud", "--datasource-cloud"}).
StringView GetOptionValue(std::initializer_list<StringView> options, StringView fallback);
}  // namespace CommandLine
