// Text folding: UTF-8 text turned into a canonical form for searching and filtering (capitals to small
// letters, a set of accented Latin letters to their base letters, "ß" to "ss"), so that differently
// written forms of a word compare equal after folding.
//
// A table is a byte trie from source sequences (at most 6 bytes) to replacements (at most 6 bytes).
// Folding walks the trie at each input position and takes the shortest source that has a
// replacement; text no mapping covers passes through one UTF-8 character at a time.
//
// The process-wide table is built once by the core start (`TextFold::InitTable`) on the main thread
// before other threads run, and only read afterwards: folding takes no lock. Nodes and records come
// from 16 KB pages and are never removed; the pages are freed at process exit.
#pragma once
#include "Core/Base/Types.h"

class TextFoldTable {
 public:
  static constexpr u32 kMaxSequence = 6;
  // Room the output needs beyond what the input gives: folding stops once the output reaches the
  // capacity minus this, so that one more replacement and the terminator always fit.
  static constexpr u32 kOutputReserve = 7;

  TextFoldTable() = default;
  ~TextFoldTable();
  TextFoldTable(const TextFoldTable&) = delete;
  TextFoldTable& operator=(const TextFoldTable&) = delete;

  // Both texts NUL-terminated; nothing when either is null. A side longer than 6 bytes, or a source
  // already mapped to something else, is a broken invariant; the same mapping again is accepted.
  void AddMapping(const char* source, const char* replacement);

  // Folds source[0, length) into dest (capacity bytes, always terminated when capacity > 0) and
  // returns the bytes written. Callers size dest as 3 * length + 7, which the start-up table never
  // exceeds; a shorter destination ends the result at a character boundary. Never reads past length.
  u32 Apply(const char* source, u32 length, char* dest, u32 capacity) const;

  u32 NodeCount() const { return m_nodeCount; }
  u32 RecordCount() const { return m_recordCount; }
  bool Empty() const { return m_root == nullptr; }

  struct Node;
  struct Record;

 private:
  Node* NewNode(u8 byte);
  Record* NewRecord();
  static const Node* FindChild(const Node* node, u8 byte);

  Node* m_root = nullptr;
  u32 m_nodeCount = 0;
  u32 m_recordCount = 0;
  // Pages of each kind: the last one is being filled.
  struct PageList {
    void** pages = nullptr;
    u32 count = 0;
    u32 capacity = 0;
    u32 usedInLast = 0;  // objects taken from the last page
  };
  PageList m_nodePages;
  PageList m_recordPages;
};

namespace TextFold {
// The process-wide table.
TextFoldTable& Table();

// Builds the start-up table: Latin capitals to small letters, accented Latin letters to their base
// letters (except the umlauts, which stay distinct from the base letter and only lose their capital
// form), "ß" to "ss", and the capitals of the Latin extensions, Greek, Cyrillic, Armenian, Georgian,
// Cherokee, Glagolitic, Coptic and a few more scripts to their small forms. Once per process; later
// calls do nothing.
void InitTable();

void AddMapping(const char* source, const char* replacement);
u32 Apply(const char* source, u32 length, char* dest, u32 capacity);
}  // namespace TextFold
