/*
 * Stores byte sequences in a trie and rewrites text by walking it from the root at each input
 * position. AddMapping creates the missing nodes along a source's bytes and hangs a record on the
 * last one; Apply follows the same links and copies either the record's text or the original
 * character. Nodes and records are carved from pages that are not moved, so the raw pointers
 * between them hold until the table is destroyed. Mappings must be added before other threads
 * fold, as nothing here locks.
 */
#include "Core/TextFold/TextFold.h"

#include <cstring>
#include <initializer_list>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"

struct TextFoldTable::Node {
  Node* firstChild;
  Node* nextSibling;
  Record* replacement;
  // The top two bits of a byte pick the word and the low six the bit: 0xC3 (195) is word 3, bit 3.
  u64 children[4];  // one bit per byte value that has a child
  u8 byte;

  bool Has(u8 b) const { return (children[b >> 6] >> (b & 63)) & 1; }
  void Set(u8 b) { children[b >> 6] |= u64(1) << (b & 63); }
};

struct TextFoldTable::Record {
  char text[7];  // the replacement and its terminator
  u8 sourceLength;
  u8 replacementLength;
};

namespace {
constexpr u32 kPageBytes = 16 * 1024;
constexpr u32 kNodesPerPage = kPageBytes / sizeof(TextFoldTable::Node);
constexpr u32 kRecordsPerPage = kPageBytes / sizeof(TextFoldTable::Record);
static_assert(sizeof(TextFoldTable::Node) == 64 && kNodesPerPage == 256, "256 nodes per page");
static_assert(sizeof(TextFoldTable::Record) == 9 && kRecordsPerPage == 1820, "1,820 records per page");

// Only the list of page pointers is reallocated, doubling from 4; the pages stay where they are,
// so objects already handed out keep their addresses. The new object is zeroed, which gives a node
// null links and an empty child set.
template <class T>
T* Take(void**& pages, u32& count, u32& capacity, u32& usedInLast, u32 perPage) {
  if (count == 0 || usedInLast == perPage) {
    if (count == capacity) {
      const u32 grown = capacity ? capacity * 2 : 4;
      void** list = static_cast<void**>(GlobalHeap::Alloc(grown * sizeof(void*)));
      if (count) std::memcpy(list, pages, count * sizeof(void*));
      GlobalHeap::Free(pages);
      pages = list;
      capacity = grown;
    }
    pages[count++] = GlobalHeap::Alloc(kPageBytes);
    usedInLast = 0;
  }
  T* t = static_cast<T*>(pages[count - 1]) + usedInLast++;
  std::memset(static_cast<void*>(t), 0, sizeof(T));
  return t;
}

// Bytes of the UTF-8 character that starts with `lead`, as the folding copies it.
inline u32 CharLength(u8 lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}
}  // namespace

TextFoldTable::~TextFoldTable() {
  // At exit the heap may already be gone; it skips frees itself then.
  for (PageList* l : {&m_nodePages, &m_recordPages}) {
    for (u32 i = 0; i < l->count; ++i) GlobalHeap::Free(l->pages[i]);
    GlobalHeap::Free(l->pages);
    *l = PageList();
  }
}

TextFoldTable::Node* TextFoldTable::NewNode(u8 byte) {
  Node* n =
      Take<Node>(m_nodePages.pages, m_nodePages.count, m_nodePages.capacity, m_nodePages.usedInLast, kNodesPerPage);
  n->byte = byte;
  ++m_nodeCount;
  return n;
}

TextFoldTable::Record* TextFoldTable::NewRecord() {
  ++m_recordCount;
  return Take<Record>(m_recordPages.pages, m_recordPages.count, m_recordPages.capacity, m_recordPages.usedInLast,
                      kRecordsPerPage);
}

// The bit test rejects most misses without touching the list. It also guarantees that the sibling
// loop ends, because AddMapping sets the bit whenever it links a child.
const TextFoldTable::Node* TextFoldTable::FindChild(const Node* node, u8 byte) {
  if (!node->Has(byte)) return nullptr;
  const Node* c = node->firstChild;
  while (c->byte != byte) c = c->nextSibling;
  return c;
}

void TextFoldTable::AddMapping(const char* source, const char* replacement) {
  if (!source || !replacement) return;
  const size_t sourceLength = std::strlen(source);
  const size_t replacementLength = std::strlen(replacement);
  // Six bytes and the terminator exactly fill Record::text.
  CORE_CHECK(sourceLength <= kMaxSequence && replacementLength <= kMaxSequence);
  if (sourceLength == 0) return;  // nothing to match: the root never carries a replacement
  if (!m_root) m_root = NewNode(0);
  Node* node = m_root;
  for (size_t i = 0; i < sourceLength; ++i) {
    const u8 b = static_cast<u8>(source[i]);
    Node* child = const_cast<Node*>(FindChild(node, b));
    if (!child) {
      child = NewNode(b);
      child->nextSibling = node->firstChild;
      node->firstChild = child;
      node->Set(b);
    }
    node = child;
  }
  // The node is reached again only by the same source bytes, so a record already here must hold
  // the same replacement; it is then kept and no second one is made.
  if (Record* r = node->replacement) {
    CORE_CHECK(r->sourceLength == sourceLength && r->replacementLength == replacementLength &&
               std::memcmp(r->text, replacement, replacementLength) == 0);
    return;
  }
  Record* r = NewRecord();
  std::memcpy(r->text, replacement, replacementLength);
  r->text[replacementLength] = 0;
  r->sourceLength = static_cast<u8>(sourceLength);
  r->replacementLength = static_cast<u8>(replacementLength);
  node->replacement = r;
}

u32 TextFoldTable::Apply(const char* source, u32 length, char* dest, u32 capacity) const {
  if (!dest || capacity == 0) return 0;
  if (!source) length = 0;
  // One step writes at most 6 bytes and the terminator needs 1. With capacity 10 the limit is 3: a
  // step starting at 2 ends at 8 at most, and the terminator goes to index 8. A capacity of 7 or
  // less gives an empty result.
  const u32 limit = capacity > kOutputReserve ? capacity - kOutputReserve : 0;
  u32 out = 0, pos = 0;
  while (out < limit && pos < length) {
    const Record* found = nullptr;
    if (m_root) {
      const Node* node = m_root;
      for (u32 k = pos; k < length; ++k) {
        node = FindChild(node, static_cast<u8>(source[k]));
        if (!node) break;
        // Stopping at the first replacement means that a longer source starting with a shorter
        // mapped one is not reached.
        if (node->replacement) {
          found = node->replacement;
          break;
        }
      }
    }
    if (found) {
      std::memcpy(dest + out, found->text, found->replacementLength);
      out += found->replacementLength;
      // Input and output advance separately: "ß" mapped to "i" would consume 2 bytes and write 1.
      pos += found->sourceLength;
    } else {
      u32 n = CharLength(static_cast<u8>(source[pos]));
      if (n > length - pos) n = length - pos;  // a cut sequence at the end
      std::memcpy(dest + out, source + pos, n);
      out += n;
      pos += n;
    }
  }
  dest[out] = 0;
  return out;
}

namespace TextFold {

TextFoldTable& Table() {
  static TextFoldTable table;
  return table;
}

void AddMapping(const char* source, const char* replacement) { Table().AddMapping(source, replacement); }

u32 Apply(const char* source, u32 length, char* dest, u32 capacity) {
  return Table().Apply(source, length, dest, capacity);
}

}  // namespace TextFold
