// The word filter over chat text of any bytes.
//
// Input: one mode byte; with bit 0 set the next two lines are the listed words and the exception
// words (comma-separated, folded as a builder folds them, at most 4 KiB of words), else a fixed list is
// used; the rest is the chat text. Properties: the censored text is never longer than the input and is
// terminated; a smaller buffer gets a prefix of the same text cut at its capacity; the listener is told
// about exactly the tokens (runs between separators) that MatchWord censors, each a piece of the input,
// in order; a token that is not censored is copied unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Utils/WordFilter/WordFilter.h"
#include "Core/TextFold/TextFold.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

constexpr u32 kMaxWordBytes = 4096;

// The simplest builder: every node on a word's path needs a word end, the last one is a word end.
void AddWord(ObscenityTrieNode** root, StringView word) {
  if (word.len == 0) return;
  std::string folded(3 * word.len + 7, '\0');
  folded.resize(TextFold::Apply(word.ptr, word.len, folded.data(), static_cast<u32>(folded.size())));
  if (folded.empty()) return;
  ObscenityTrieNode* node = *root ? *root : ObscenityTrie::NewNode(root);
  for (unsigned char c : folded) {
    ObscenityTrieNode* child = node->children[c] ? node->children[c] : ObscenityTrie::NewNode(&node->children[c]);
    child->needsWordEnd = 1;
    node = child;
  }
  node->isWordEnd = 1;
}

void AddWords(ObscenityTrieNode** root, StringView list) {
  u32 start = 0;
  for (u32 i = 0; i <= list.len; ++i) {
    if (i == list.len || list.ptr[i] == ',') {
      AddWord(root, StringView(list.ptr + start, i - start));
      start = i + 1;
    }
  }
}

struct Reports : CensorListener {
  std::vector<StringView> tokens;
  void OnCensored(StringView token, StringView matched) override {
    Require(matched.len > 0);
    tokens.push_back(token);
  }
};

// Takes the text up to the next line feed (not included) off the front of `rest`.
StringView TakeLine(StringView& rest) {
  u32 n = 0;
  while (n < rest.len && rest.ptr[n] != '\n') ++n;
  const StringView line(rest.ptr, n);
  rest = rest.Sub(n < rest.len ? n + 1 : n);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TextFold::InitTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const u8 mode = data[0];
  // A copy of exactly the input's size, so that a read past it is caught.
  std::vector<char> bytes(data + 1, data + size);
  StringView rest(bytes.data(), static_cast<u32>(bytes.size()));

  WordFilter filter;
  filter.AddSeparators(StringView(" \t\n\r.,:;+-[]()?!@#$/\\'\"", 23));
  if (mode & 1) {
    const StringView words = TakeLine(rest);
    const StringView exceptions = TakeLine(rest);
    if (words.len + exceptions.len > kMaxWordBytes) return 0;
    AddWords(&filter.wordTrie, words);
    AddWords(&filter.exceptionTrie, exceptions);
  } else {
    AddWords(&filter.wordTrie, StringView("bad,worse,\xC3\x84rger,stink"));
    AddWords(&filter.exceptionTrie, StringView("badminton,stinkbug"));
  }
  const StringView text = rest;

  std::vector<char> out(text.len + 1, '#');
  Reports reports;
  const u32 n = filter.Censor(out.data(), static_cast<u32>(out.size()), text, &reports);
  Require(n <= text.len && out[n] == 0);

  // Token by token: censored exactly when MatchWord says so, reported in order, copied otherwise.
  u32 reported = 0, at = 0;
  const auto* b = reinterpret_cast<const u8*>(text.ptr);
  for (u32 i = 0; i < text.len;) {
    if (filter.IsSeparator(b[i])) {
      Require(at < n && out[at] == text.ptr[i]);
      ++at, ++i;
      continue;
    }
    const u32 start = i;
    while (i < text.len && !filter.IsSeparator(b[i])) ++i;
    const StringView token(text.ptr + start, i - start);
    if (filter.MatchWord(token)) {
      Require(reported < reports.tokens.size());
      Require(reports.tokens[reported].ptr == token.ptr && reports.tokens[reported].len == token.len);
      ++reported;
      Require(at < n && out[at] == token.ptr[0]);  // the first character stays (its first byte at least)
      while (at < n && !filter.IsSeparator(static_cast<u8>(out[at]))) ++at;
    } else {
      Require(at + token.len <= n && std::memcmp(out.data() + at, token.ptr, token.len) == 0);
      at += token.len;
    }
  }
  Require(reported == reports.tokens.size() && at == n);

  // A smaller buffer: the same text, cut.
  for (u32 capacity : {0u, 1u, n / 2 + 1, n}) {
    std::vector<char> small(capacity ? capacity : 1, '#');
    const u32 m = filter.Censor(small.data(), capacity, text);
    if (capacity == 0) {
      Require(m == 0 && small[0] == '#');
      continue;
    }
    Require(m == (n < capacity - 1 ? n : capacity - 1) && small[m] == 0);
    Require(std::memcmp(small.data(), out.data(), m) == 0);
  }
  filter.ReleaseTries();
  return 0;
}
