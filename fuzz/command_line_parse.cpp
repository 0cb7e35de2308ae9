// The command line parser over any bytes.
//
// Input: the command line text. Invariants: the tokens are exactly the maximal runs of non-blank bytes
// of the input, in order and byte for byte (zero bytes included); the searched tokens end at the first
// "--"; the groups cover the searched tokens in order without gaps, each but a leading one starting at
// an option ('-' or '+') and holding no other; Has finds every searched token and FindValue answers
// from the first group of its option that has a value. The same line split at its zero bytes into
// argv (the program's form) gives the tokens of the text without those bytes, and a parse of one of
// the table's own tokens replaces the table with that token alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/CommandLine.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool Option(StringView t) { return t.len > 0 && (t.ptr[0] == '-' || t.ptr[0] == '+'); }

std::vector<std::string> Runs(const std::string& text) {
  std::vector<std::string> runs;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && Blank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !Blank(text[i])) ++i;
    if (i > start) runs.emplace_back(text, start, i - start);
  }
  return runs;
}

bool Same(StringView a, const std::string& b) {
  return a.len == b.size() && (a.len == 0 || std::string(a.ptr, a.len) == b);
}

void CheckTable(const CommandLineTokens& line, const std::vector<std::string>& runs) {
  Require(line.TokenCount() == runs.size());
  u32 searched = static_cast<u32>(runs.size());
  for (u32 t = 0; t < runs.size(); ++t) {
    Require(Same(line.Token(t), runs[t]));
    if (searched == runs.size() && runs[t] == "--") searched = t;
  }
  Require(line.SearchedTokenCount() == searched);
  Require(line.Token(line.TokenCount()).len == 0);

  u32 next = 0;
  for (u32 g = 0; g < line.GroupCount(); ++g) {
    const CommandLineGroup group = line.Group(g);
    Require(group.first == next && group.count >= 1);
    Require(g == 0 || Option(line.Token(group.first)));
    for (u32 i = 1; i < group.count; ++i) Require(!Option(line.Token(group.first + i)));
    next += group.count;
  }
  Require(next == searched);
  Require(line.Group(line.GroupCount()).count == 0);

  for (u32 t = 0; t < searched; ++t) Require(line.Has(line.Token(t)));
  for (u32 g = 0; g < line.GroupCount(); ++g) {
    const StringView option = line.Token(line.Group(g).first);
    StringView value;
    const bool found = line.FindValue(option, &value);
    bool expected = false;
    StringView want;
    for (u32 h = 0; h < line.GroupCount() && !expected; ++h) {
      const CommandLineGroup other = line.Group(h);
      if (other.count > 1 && line.Token(other.first) == option) {
        expected = true;
        want = line.Token(other.first + 1);
      }
    }
    Require(found == expected);
    if (found) Require(value.ptr == want.ptr && value.len == want.len);
  }
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CommandLineTokens line;
  line.Parse(StringView(text.data(), static_cast<u32>(text.size())));
  CheckTable(line, Runs(text));

  // argv: the pieces between zero bytes, joined by the parser with blanks.
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == 0)
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  std::vector<const char*> argv;
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    argv.push_back(pieces[i].c_str());
    if (i > 0) joined += ' ';
    joined += pieces[i];
  }
  CommandLineTokens fromArgv;
  fromArgv.ParseArgv(static_cast<int>(argv.size()), argv.data());
  CheckTable(fromArgv, Runs(joined));

  if (line.TokenCount() > 0) {
    const std::string first(line.Token(0).ptr, line.Token(0).len);
    line.Parse(line.Token(0));
    CheckTable(line, Runs(first));
  }
  return 0;
}
