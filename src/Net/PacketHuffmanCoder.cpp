/*
 * Codes packet bytes with a Huffman tree that sender and receiver each build from the same
 * frequencies. Build joins the two lightest nodes until one root is left, then derives two faster
 * forms from the tree: a right-aligned code per byte for Encode, and a table that walks four bits
 * at a time for Decode. Build must succeed before either is called, and both check for the root.
 * Nodes 0 to 255 are the leaves in byte order and the inner nodes follow in the order they were
 * made, a layout the step table depends on.
 */
#include "Net/PacketHuffmanCoder.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"

// clang-format off
const u32 PacketHuffmanCoder::kPacketFrequencies[kLeafCount] = {
  58306, 7433, 4952, 2670, 3534, 1665, 1200, 2361, 3056, 1076, 1216, 779, 874, 553, 1402, 1994,
  2823, 1336, 585, 829, 680, 1048, 375, 511, 915, 335, 472, 669, 403, 1054, 631, 2091,
  3329, 1416, 964, 373, 575, 510, 1210, 757, 667, 252, 841, 309, 324, 218, 209, 798,
  825, 281, 302, 1025, 596, 337, 241, 1656, 449, 325, 223, 1073, 347, 279, 544, 3191,
  4416, 773, 333, 1079, 1132, 226, 358, 510, 573, 214, 230, 193, 1194, 171, 306, 795,
  977, 222, 197, 216, 288, 1202, 800, 316, 403, 856, 1289, 191, 222, 182, 188, 982,
  1406, 202, 219, 289, 332, 316, 1327, 354, 717, 180, 188, 1139, 215, 180, 1146, 1019,
  739, 188, 839, 234, 279, 161, 194, 1128, 509, 177, 200, 230, 784, 226, 381, 4979,
  6681, 715, 830, 774, 418, 637, 204, 1102, 1353, 178, 373, 186, 258, 474, 202, 661,
  1092, 186, 296, 773, 253, 358, 270, 276, 572, 911, 520, 1251, 243, 180, 187, 1269,
  2152, 244, 201, 237, 300, 417, 155, 427, 387, 156, 806, 899, 952, 659, 180, 477,
  655, 191, 199, 820, 323, 762, 195, 481, 410, 879, 192, 222, 515, 294, 672, 2274,
  3386, 802, 488, 257, 369, 280, 269, 393, 594, 1342, 426, 254, 462, 1685, 197, 671,
  1272, 258, 244, 264, 320, 400, 1170, 480, 584, 255, 289, 278, 1065, 270, 635, 2148,
  2915, 542, 513, 452, 976, 319, 336, 532, 684, 329, 405, 385, 480, 473, 410, 1728,
  2122, 693, 545, 640, 767, 586, 717, 1049, 2378, 1061, 1461, 1525, 3134, 2725, 5179, 24228,
};
// clang-format on

namespace {

// Heaviest first; a node goes before the first one of equal or smaller weight, so equal weights are
// taken (from the back) in the order they entered.
void InsertByWeight(std::vector<PacketHuffmanNode*>& list, PacketHuffmanNode* node) {
  // A binary search over descending weights for the first one not above the new weight. Inserting
  // 5 into 9, 5, 5, 2 ends at index 1, ahead of both fives, so those are popped first. Changing <=
  // to < would alter the tree and break agreement with the other end.
  size_t lo = 0, hi = list.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (list[mid]->weight <= node->weight)
      hi = mid;
    else
      lo = mid + 1;
  }
  list.insert(list.begin() + lo, node);
}

// Appends the first n bits of a code (root-most first).
void AppendCodeBits(BitStream& out, const u8* bits, u32 n) {
  for (u32 i = 0; n > 0; ++i) {
    const u32 take = n < 8 ? n : 8;
    // A partial group comes from the top of its byte, where the earlier code bits lie. For 11
    // bits, this writes bits[0] whole and then the upper three bits of bits[1].
    out.WriteUIntBits(u32(bits[i]) >> (8 - take), take);
    n -= take;
  }
}

// Appends the low n bits of v, most significant first. The stream's integer writes put whole bytes
// low byte first, so a 32-bit group goes in byte-swapped and the rest byte by byte.
void AppendRawBits(BitStream& out, u64 v, u32 n) {
  // The conversions and the final mask drop whatever lies above the requested bits. With n = 13
  // and v = 0x1ABC, the byte 0xD5 goes out first and then the five bits 11100.
  while (n >= 32) {
    n -= 32;
    out.WriteUIntBits(__builtin_bswap32(u32(v >> n)), 32);
  }
  while (n >= 8) {
    n -= 8;
    out.WriteU8(u8(v >> n));
  }
  if (n) out.WriteUIntBits(u32(v) & ((1u << n) - 1), n);
}

}  // namespace

void PacketHuffmanCoder::Clear() {
  // The root doubles as the sign that a node array exists, so a second call does nothing.
  if (!m_root) return;
  delete[] m_nodes;
  m_nodes = nullptr;
  m_root = nullptr;
  m_steps.clear();
}

bool PacketHuffmanCoder::Build(const u32 frequencies[kLeafCount]) {
  Clear();
  m_nodes = new PacketHuffmanNode[kNodeCount];
  // Zeroed links carry meaning later: a null left child marks a leaf, and a null parent marks the
  // root.
  std::memset(m_nodes, 0, sizeof(PacketHuffmanNode) * kNodeCount);
  std::vector<PacketHuffmanNode*> list;
  list.reserve(kLeafCount);
  for (u32 i = 0; i < kLeafCount; ++i) {
    PacketHuffmanNode* leaf = &m_nodes[i];
    leaf->value = u8(i);
    // Raising 0 to 1 gives every byte value a code, including values the sample never contained.
    leaf->weight = frequencies[i] ? frequencies[i] : 1;
    InsertByWeight(list, leaf);
  }
  u32 next = kLeafCount;
  for (;;) {
    // The lightest node becomes the left child, bit 0, and the next lightest the right child, bit
    // 1. This order is part of the agreement between both ends.
    PacketHuffmanNode* lesser = list.back();
    list.pop_back();
    PacketHuffmanNode* greater = list.back();
    list.pop_back();
    PacketHuffmanNode* parent = &m_nodes[next++];
    parent->left = lesser;
    parent->right = greater;
    parent->weight = lesser->weight + greater->weight;
    lesser->parent = parent;
    greater->parent = parent;
    if (list.empty()) {
      m_root = parent;
      break;
    }
    InsertByWeight(list, parent);
  }
  // Joining 256 leaves takes 255 merges, which makes 511 nodes.
  CORE_CHECK(next == kNodeCount);

  PacketHuffmanCode codes[kLeafCount] = {};
  for (u32 i = 0; i < kLeafCount; ++i) {
    u32 depth = 0;
    for (const PacketHuffmanNode* n = &m_nodes[i]; n->parent; n = n->parent) ++depth;
    if (depth > kMaxCodeBits) {
      CORE_LOG(LOG_ERROR, "PacketHuffmanCoder: the frequency table needs a %u-bit code for byte %u (at most %u)", depth,
               i, kMaxCodeBits);
      // Clear leaves the code tables alone, so they are wiped here to keep codes of an earlier
      // build from outliving their tree.
      Clear();
      std::memset(m_codes, 0, sizeof(m_codes));
      std::memset(m_values, 0, sizeof(m_values));
      return false;
    }
    // The walk goes from leaf to root, so the code is filled from its last bit backwards. A leaf
    // reached by right, left, right gets 101, stored as 0xA0 in bits[0]; the value table below
    // turns it into 0xA0000000 >> 29 = 5.
    u32 pos = depth;
    for (const PacketHuffmanNode* n = &m_nodes[i]; n->parent; n = n->parent) {
      --pos;
      if (n == n->parent->right) codes[i].bits[pos >> 3] |= u8(0x80u >> (pos & 7));
    }
    codes[i].bitLength = depth;
  }
  std::memcpy(m_codes, codes, sizeof(m_codes));
  for (u32 i = 0; i < kLeafCount; ++i) {
    const u32 n = codes[i].bitLength;
    const u32 top =
        u32(codes[i].bits[0]) << 24 | u32(codes[i].bits[1]) << 16 | u32(codes[i].bits[2]) << 8 | codes[i].bits[3];
    m_values[i] = n ? u32(u64(top) >> (32 - n)) : 0;
  }
  // There are 255 inner nodes with 16 steps each. Their indexes run from 0 to 254, the root being
  // the last, which is why a step can keep its target in a u8.
  constexpr u32 kInner = kNodeCount - kLeafCount;
  m_steps.assign(kInner * 16, NibbleStep{});
  for (u32 k = 0; k < kInner; ++k) {
    for (u32 nibble = 0; nibble < 16; ++nibble) {
      NibbleStep& step = m_steps[k * 16 + nibble];
      const PacketHuffmanNode* n = &m_nodes[kLeafCount + k];
      for (u32 b = 0; b < 4; ++b) {
        n = ((nibble >> (3 - b)) & 1) ? n->right : n->left;
        // On reaching a leaf the walk notes the byte and restarts at the root within the same
        // nibble. If some byte had the code 0, nibble 0001 would emit it three times and end at
        // the root's right child. Four bits can finish at most four codes, the size of step.out.
        if (!n->left) {
          step.out[step.count++] = n->value;
          n = m_root;
        }
      }
      step.next = u8(n - &m_nodes[kLeafCount]);
    }
  }
  return true;
}

void PacketHuffmanCoder::Encode(const u8* data, u32 length, BitStream& out) const {
  CORE_CHECK(m_root != nullptr);
  // Room for the built-in table's longest codes; longer ones grow the stream as needed.
  if (length < (1u << 24)) out.ReserveBits(EncodeRoomBits(length));
  // The low pendingBits bits of pending are codes not yet written. Fewer than 32 remain between
  // rounds, so adding a code of up to 32 bits gives at most 63 and fits the u64.
  u64 pending = 0;
  u32 pendingBits = 0;
  for (u32 i = 0; i < length; ++i) {
    const u32 n = m_codes[data[i]].bitLength;
    pending = (pending << n) | m_values[data[i]];
    pendingBits += n;
    if (pendingBits >= 32) {
      pendingBits -= 32;
      // The oldest 32 bits leave first, swapped because the stream stores integers low byte first.
      // With 28 bits waiting and an 11-bit code added, 32 go out and 7 stay.
      out.WriteUIntBits(__builtin_bswap32(u32(pending >> pendingBits)), 32);
      pending &= (u64(1) << pendingBits) - 1;
    }
  }
  AppendRawBits(out, pending, pendingBits);
  // The padding depends on the fill of the whole stream, including bits written before this call.
  const u32 used = out.bitsUsed & 7;
  if (used == 0) return;
  const u32 r = 8 - used;
  for (u32 b = 0; b < kLeafCount; ++b) {
    // Only a code longer than the gap will do, as its first r bits cannot complete a symbol. The
    // search always finds one: a tree with 256 leaves has a code of at least 8 bits, and the gap
    // is at most 7.
    if (m_codes[b].bitLength > r) {
      AppendCodeBits(out, m_codes[b].bits, r);
      return;
    }
  }
}

// The limit applies to the bytes this call appends; what out already held is kept and not counted.
bool PacketHuffmanCoder::Decode(const u8* bytes, u32 bitCount, std::vector<u8>& out, u32 maxOutput) const {
  CORE_CHECK(m_root != nullptr);
  u32 state = u32(m_root - &m_nodes[kLeafCount]);
  size_t produced = 0;
  u32 i = 0;
  // Every code is at least one bit, so the output is bounded by the bits as well; 4 bytes of slack let
  // each step copy its whole emit buffer.
  const size_t base = out.size();
  const size_t room = std::min(maxOutput, bitCount);
  out.resize(base + room + 4);
  u8* dst = out.data() + base;
  for (; i + 4 <= bitCount; i += 4) {
    // i moves in fours, so i & 4 selects the half of the byte: at i = 12 the shift is 0 and the
    // low nibble of bytes[1] is used.
    const NibbleStep& step = m_steps[state * 16 + ((bytes[i >> 3] >> (4 - (i & 4))) & 15)];
    // Leaving before i and state change lets the bit walk redo this nibble from the same tree
    // position.
    if (produced + step.count > maxOutput) break;  // the bit walk below stops at the exact byte
    // Copying a fixed four bytes avoids a loop over the count. The surplus is overwritten by the
    // next step or cut off by the resize.
    std::memcpy(dst + produced, step.out, 4);
    produced += step.count;
    state = step.next;
  }
  out.resize(base + produced);
  const PacketHuffmanNode* n = &m_nodes[kLeafCount + state];
  // Handles up to three bits left over after the last full nibble, or the nibble that would pass
  // the limit. When false is returned, out has gained exactly maxOutput bytes.
  for (; i < bitCount; ++i) {
    const bool one = (bytes[i >> 3] >> (7 - (i & 7))) & 1;
    n = one ? n->right : n->left;
    if (!n->left) {
      if (++produced > maxOutput) return false;
      out.push_back(n->value);
      n = m_root;
    }
  }
  return true;
}
