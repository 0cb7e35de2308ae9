// Huffman coding of game packets. Both ends build the tree from the same 256 byte frequencies, so
// the tree's shape, including every tie-break of `Build`, is part of the wire format.
//
// A coder is built once and then only read: `Encode` is one table look-up and one bit append per
// byte. Decoding walks the tree from `root` (1 = right, 0 = left; a leaf emits its value).
#pragma once
#include <vector>

#include "Core/Base/Types.h"

class BitStream;

struct PacketHuffmanNode {
  u8 value;  // the byte of a leaf
  u32 weight;
  PacketHuffmanNode* left;
  PacketHuffmanNode* right;
  PacketHuffmanNode* parent;
};

struct PacketHuffmanCode {
  u8 bits[4];  // root-most bit in the most significant bit of bits[0]
  u32 bitLength;
};

class PacketHuffmanCoder {
 public:
  static constexpr u32 kLeafCount = 256;
  static constexpr u32 kNodeCount = 2 * kLeafCount - 1;
  static constexpr u32 kMaxCodeBits = 32;

  // The packet byte frequencies both ends of the game network layer build their coder from.
  static const u32 kPacketFrequencies[kLeafCount];

  PacketHuffmanCoder() = default;
  ~PacketHuffmanCoder() { Clear(); }
  PacketHuffmanCoder(const PacketHuffmanCoder&) = delete;
  PacketHuffmanCoder& operator=(const PacketHuffmanCoder&) = delete;

  // Builds the tree and the code table (a weight of 0 counts as 1). A table so skewed that some code
  // would need more than 32 bits is refused: false, logged, and the coder is left without a tree and
  // with every code length 0.
  bool Build(const u32 frequencies[kLeafCount]);
  // Appends the codes of the bytes, then pads `out` to a whole byte with the head of a longer code
  // (never a whole code, so a decoder emits nothing for the padding). Requires a built tree.
  void Encode(const u8* data, u32 length, BitStream& out) const;
  // The room Encode makes in `out` for `length` bytes: enough for the built-in table's longest codes.
  static constexpr u32 EncodeRoomBits(u32 length) { return length * 11 + 32; }
  // Walks `bitCount` bits of `bytes` (most significant bit first) through the tree, appending every
  // byte it reaches to `out`; stops with false once `out` would exceed `maxOutput` bytes. Bits that end
  // inside the tree emit nothing. Requires a built tree.
  bool Decode(const u8* bytes, u32 bitCount, std::vector<u8>& out, u32 maxOutput) const;
  // Frees the tree; the code table keeps its contents.
  void Clear();

  const PacketHuffmanNode* Root() const { return m_root; }
  const PacketHuffmanNode* Nodes() const { return m_nodes; }
  const PacketHuffmanCode& Code(u8 byte) const { return m_codes[byte]; }

 private:
  PacketHuffmanNode* m_root = nullptr;
  PacketHuffmanNode* m_nodes = nullptr;
  PacketHuffmanCode m_codes[kLeafCount] = {};
  u32 m_values[kLeafCount] = {};  // each code right-aligned, for appending many codes at once
  // The tree walked four bits at a time: for each inner node and nibble, the inner node the walk
  // ends at and the bytes it emits on the way. Derived from the tree at Build.
  struct NibbleStep {
    u8 next;  // inner node index (node 256 + next)
    u8 count;
    u8 out[4];
  };
  std::vector<NibbleStep> m_steps;
};
