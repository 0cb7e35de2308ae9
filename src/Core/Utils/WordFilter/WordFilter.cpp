#include "Core/Utils/WordFilter/WordFilter.h"

#include <cstring>

#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/TextFold/TextFold.h"

namespace {

ObjectPool s_nodePool("ObscenityTrie", sizeof(ObscenityTrieNode), 524288, 0xFFFF, 8);

// A word folded for searching: in place up to 339 input bytes, on the heap beyond.
class FoldedWord {
 public:
  explicit FoldedWord(StringView word) {
    const u64 need = u64(3) * word.len + 7;
    const u32 capacity = need > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(need);
    m_data = capacity <= sizeof m_inline ? m_inline : static_cast<char*>(GlobalHeap::Alloc(capacity));
    m_length = TextFold::Apply(word.ptr, word.len, m_data, capacity);
  }
  ~FoldedWord() {
    if (m_data != m_inline) GlobalHeap::Free(m_data);
  }
  FoldedWord(const FoldedWord&) = delete;
  FoldedWord& operator=(const FoldedWord&) = delete;
  StringView View() const { return StringView(m_data, m_length); }

 private:
  char m_inline[1024];
  char* m_data;
  u32 m_length;
};

// MatchWord, with the match in the caller's folded word.
bool MatchFolded(const WordFilter& filter, const FoldedWord& folded, StringView* match) {
  const StringView found = ObscenityTrie::FindFirst(&filter.wordTrie, folded.View());
  if (found.empty()) return false;
  if (!ObscenityTrie::FindFirst(&filter.exceptionTrie, folded.View()).empty()) return false;
  if (match) *match = found;
  return true;
}

// Bytes of the UTF-8 character that starts with `lead`, at most `left`.
u32 CharLength(u8 lead, u32 left) {
  const u32 n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return n < left ? n : left;
}

// Output that drops what does not fit before the terminator.
struct Output {
  char* out;
  u32 limit;  // capacity - 1
  u32 length = 0;
  void Put(const char* bytes, u32 n) {
    if (n > limit - length) n = limit - length;
    std::memcpy(out + length, bytes, n);
    length += n;
  }
  void Put(char c) {
    if (length < limit) out[length++] = c;
  }
};

}  // namespace

ObscenityTrieNode* ObscenityTrie::NewNode(ObscenityTrieNode** slot) {
  auto* node = static_cast<ObscenityTrieNode*>(s_nodePool.Allocate());
  std::memset(node, 0, sizeof *node);
  *slot = node;
  return node;
}

// Depth-first without a stack, as deep as the longest word: going down, the slot of the child taken
// holds the way back up and builderValue its index; coming back, the walk goes on past that slot.
void ObscenityTrie::Free(ObscenityTrieNode** root) {
  ObscenityTrieNode* node = *root;
  if (!node) return;
  *root = nullptr;
  ObscenityTrieNode* parent = nullptr;
  node->builderValue = 0;
  for (;;) {
    u32 i = node->builderValue;
    while (i < 256 && !node->children[i]) ++i;
    if (i < 256) {
      ObscenityTrieNode* child = node->children[i];
      node->children[i] = parent;
      node->builderValue = i;
      parent = node;
      node = child;
      node->builderValue = 0;
      continue;
    }
    s_nodePool.Free(node);
    if (!parent) return;
    node = parent;
    const u32 back = node->builderValue;
    parent = node->children[back];
    node->children[back] = nullptr;
    node->builderValue = back + 1;
  }
}

StringView ObscenityTrie::FindFirst(ObscenityTrieNode* const* root, StringView text) {
  const ObscenityTrieNode* top = *root;
  if (!top) return StringView();
  const auto* bytes = reinterpret_cast<const u8*>(text.ptr);
  for (u32 i = 0; i < text.len; ++i) {
    if (!top->children[bytes[i]]) continue;
    const ObscenityTrieNode* node = top;
    u32 k = i;
    u32 end = 0;
    bool sawEnd = false;
    do {
      node = node->children[bytes[k]];
      ++k;
      if (node->isWordEnd) {
        end = k;
        sawEnd = true;
      }
    } while (k < text.len && node->children[bytes[k]]);
    if (sawEnd || !node->needsWordEnd) return StringView(text.ptr + i, (sawEnd ? end : k) - i);
  }
  return StringView();
}

ObjectPool& ObscenityTrie::Pool() { return s_nodePool; }

bool WordFilter::MatchWord(StringView word) const {
  const FoldedWord folded(word);
  return MatchFolded(*this, folded, nullptr);
}

u32 WordFilter::Censor(char* out, u32 capacity, StringView text, CensorListener* listener) const {
  if (capacity == 0) return 0;
  Output o{out, capacity - 1};
  const auto* bytes = reinterpret_cast<const u8*>(text.ptr);
  u32 i = 0;
  while (i < text.len) {
    if (IsSeparator(bytes[i])) {
      o.Put(text.ptr[i++]);
      continue;
    }
    const u32 start = i;
    while (i < text.len && !IsSeparator(bytes[i])) ++i;
    const StringView token(text.ptr + start, i - start);
    const FoldedWord folded(token);
    StringView match;
    if (!MatchFolded(*this, folded, &match)) {
      o.Put(token.ptr, token.len);
      continue;
    }
    const u32 first = CharLength(bytes[start], token.len);
    o.Put(token.ptr, first);
    for (u32 k = first; k < token.len; k += CharLength(bytes[start + k], token.len - k)) o.Put('*');
    if (listener) listener->OnCensored(token, match);
  }
  out[o.length] = 0;
  return o.length;
}
