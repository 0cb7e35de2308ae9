// Huffman code for byte values built from 256 frequencies, and the string compressor that holds one
// tree per language number (language 0 from the built-in character frequencies). The transport builds
// the compressor with its first peer and frees it with the last; nothing codes text with it.
//
// Threads: a tree belongs to its builder; the shared compressor and string table are created and
// released through reference counts under one lock.
#pragma once
#include "Core/Base/Types.h"
#include "Net/RelNet/Containers.h"

namespace RelNet {

struct HuffmanNode {
  u8 value = 0;
  u32 weight = 0;
  HuffmanNode* left = nullptr;
  HuffmanNode* right = nullptr;
  HuffmanNode* parent = nullptr;
};

struct HuffmanCode {
  u8* code = nullptr;  // bits first-bit-in-MSB
  u16 bitLength = 0;   // code length truncated to 8 bits
};

class DS_HuffmanEncodingTree {
 public:
  DS_HuffmanEncodingTree() = default;
  DS_HuffmanEncodingTree(const DS_HuffmanEncodingTree&) = delete;
  DS_HuffmanEncodingTree& operator=(const DS_HuffmanEncodingTree&) = delete;
  ~DS_HuffmanEncodingTree() { Clear(); }

  void BuildFromFrequencies(const u32 frequencies[256]);
  void Clear();

  const HuffmanNode* Root() const { return m_root; }
  const HuffmanCode& Code(u8 value) const { return m_codes[value]; }
  // Full code length of a value (walking the tree; the table keeps only 8 bits of it).
  u32 CodeLength(u8 value) const;
  // Text of the code ('0'/'1'), for tests and debugging; dest holds at least 257 characters.
  void CodeText(u8 value, char* dest) const;

 private:
  HuffmanNode* m_root = nullptr;
  HuffmanNode* m_leaves[256] = {};
  HuffmanCode m_codes[256];
};

// The built-in character frequencies of language 0.
const u32* LanguageZeroFrequencies();

class StringCompressor {
 public:
  StringCompressor();
  ~StringCompressor();
  DS_HuffmanEncodingTree* Tree(int language);

  // The process-wide compressor: the first AddReference creates it, the last Release frees it.
  static void AddReference();
  static void Release();
  static StringCompressor* Instance();

 private:
  DS_Map<int, DS_HuffmanEncodingTree*> m_trees;
};

// The shared string table: created and freed like the compressor; starts and stays empty.
class StringTable {
 public:
  static void AddReference();
  static void Release();
  static StringTable* Instance();
  u32 Size() const { return 0; }
};

}  // namespace RelNet
