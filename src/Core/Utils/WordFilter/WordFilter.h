// Obscenity filter core: byte tries of listed words and of exception words, the search over them, the
// decision whether one word is censored, and the censoring of a text (the first character of an
// offending word stays, every further character becomes one "*").
//
// The filter's owner builds the tries (nodes from `ObscenityTrie::NewNode`), fills the separator set
// and frees the tries with `ObscenityTrie::Free`. Building and freeing happen on one thread: the node
// pool takes no lock. Once built the tries are only read, and searches and censoring may then run on
// any thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class ObjectPool;

// 256-way node: one array index per byte searched, at 2 KiB per node.
struct ObscenityTrieNode {
  ObscenityTrieNode* children[256];
  u8 isWordEnd;     // a listed word ends here
  u8 needsWordEnd;  // a walk ending here without having passed a word end is no match
  // Kept for the trie's builder; zero in a new node.
  u8 builderMark;
  u8 builderExtra;
  u32 builderValue;
};
static_assert(sizeof(ObscenityTrieNode) == 2056);

namespace ObscenityTrie {
// A zeroed node from the "ObscenityTrie" pool, stored in the slot and returned.
ObscenityTrieNode* NewNode(ObscenityTrieNode** slot);
// Returns the whole trie to the pool, children before their parent, and empties the slot. An empty
// slot does nothing.
void Free(ObscenityTrieNode** root);
// The first match (by start position; from there the longest path the text allows, ending at the
// last word end on it) as a span into the text, or the empty span. An empty trie finds nothing.
StringView FindFirst(ObscenityTrieNode* const* root, StringView text);
// The node pool, for accounting.
ObjectPool& Pool();
}  // namespace ObscenityTrie

// Told about each token that Censor replaced.
class CensorListener {
 public:
  virtual ~CensorListener() = default;
  // The token as it stood in the input, and the listed word matched in its folded form (valid only
  // during the call).
  virtual void OnCensored(StringView token, StringView matched) = 0;
};

struct WordFilter {
  u64 separators[4] = {};  // one bit per byte value
  ObscenityTrieNode* wordTrie = nullptr;
  ObscenityTrieNode* exceptionTrie = nullptr;

  void AddSeparators(StringView bytes) {
    for (u32 i = 0; i < bytes.len; ++i) {
      const u8 b = static_cast<u8>(bytes[i]);
      separators[b >> 6] |= u64(1) << (b & 63);
    }
  }
  bool IsSeparator(u8 b) const { return (separators[b >> 6] >> (b & 63)) & 1; }

  // True when the folded word holds a listed word and no exception word.
  bool MatchWord(StringView word) const;

  // Writes the censored text and a zero byte into out (capacity bytes) and returns the bytes written
  // before the zero. The censored text is never longer than the input, so capacity text.len + 1 always
  // holds it; a smaller buffer gets the text cut at capacity - 1 bytes. Nothing is written when
  // capacity is 0.
  u32 Censor(char* out, u32 capacity, StringView text, CensorListener* listener = nullptr) const;

  // Frees both tries.
  void ReleaseTries() {
    ObscenityTrie::Free(&wordTrie);
    ObscenityTrie::Free(&exceptionTrie);
  }
};
