/*
 * Turns 256 byte frequencies into a Huffman code and keeps the process-wide objects that hold such
 * trees. Building merges the two lightest nodes of a sorted list until one root remains, then
 * climbs from each leaf to the root to pack that byte's bits into a code table. The compressor
 * builds its language 0 tree in its constructor from the built-in weights and owns its trees
 * through a map. The compressor and the string table are each created by the first reference and
 * destroyed by the last, so their instance pointers are null outside that span.
 */
#include "Net/RelNet/HuffmanTree.h"

#include <cstring>
#include <mutex>

#include "Net/RelNet/BitStream.h"

namespace RelNet {
namespace {

struct FrequencyEntry {
  u8 value;
  u16 weight;
};

// Byte values missing here, such as 0, keep frequency 0 in the expanded array;
// BuildFromFrequencies raises that to 1, so they still get a code.
constexpr FrequencyEntry kLanguageZero[] = {
    {10, 722},   {13, 2},     {32, 11084}, {33, 58},    {34, 63},    {35, 1},     {37, 31},    {39, 317},   {40, 64},
    {41, 64},    {42, 44},    {44, 695},   {45, 62},    {46, 980},   {47, 266},   {48, 69},    {49, 67},    {50, 56},
    {51, 7},     {52, 73},    {53, 3},     {54, 14},    {55, 2},     {56, 69},    {57, 1},     {58, 167},   {59, 9},
    {60, 1},     {61, 2},     {62, 25},    {63, 94},    {65, 195},   {66, 139},   {67, 34},    {68, 96},    {69, 48},
    {70, 103},   {71, 56},    {72, 125},   {73, 653},   {74, 21},    {75, 5},     {76, 23},    {77, 64},    {78, 85},
    {79, 44},    {80, 34},    {81, 7},     {82, 92},    {83, 76},    {84, 147},   {85, 12},    {86, 14},    {87, 57},
    {88, 15},    {89, 39},    {90, 15},    {91, 1},     {92, 1},     {93, 1},     {94, 2},     {95, 3},     {97, 3611},
    {98, 845},   {99, 1077},  {100, 1884}, {101, 5870}, {102, 841},  {103, 1057}, {104, 2501}, {105, 3212}, {106, 164},
    {107, 531},  {108, 2019}, {109, 1330}, {110, 3056}, {111, 4037}, {112, 848},  {113, 47},   {114, 2586}, {115, 2919},
    {116, 4771}, {117, 1707}, {118, 535},  {119, 1106}, {120, 152},  {121, 1243}, {122, 100},  {124, 2},    {126, 10},
};

u32 g_languageZero[256];
std::once_flag g_languageZeroOnce;

// Sorted insert: before the first node whose weight is not below the new one, else at the end.
void InsertSorted(DS_LinkedList<HuffmanNode*>& list, HuffmanNode* node) {
  list.Beginning();
  for (u32 i = 0; i < list.Size(); ++i) {
    // With >=, a new node goes ahead of nodes of equal weight and is popped before them. This tie
    // rule shapes the tree, so changing it changes the codes built from the same frequencies.
    if (list.Peek()->weight >= node->weight) {
      list.InsertBefore(node);
      return;
    }
    list.Next();
  }
  list.Add(node);
}

// Guards both pointers and both counts. Instance reads its pointer without this lock, so a caller
// has to hold a reference for as long as it uses the object.
std::mutex g_sharedLock;
StringCompressor* g_compressor = nullptr;
u32 g_compressorRefs = 0;
StringTable* g_table = nullptr;
u32 g_tableRefs = 0;

}  // namespace

const u32* LanguageZeroFrequencies() {
  // Concurrent first callers wait here until the table is filled; later calls return the same
  // array untouched.
  std::call_once(g_languageZeroOnce, [] {
    std::memset(g_languageZero, 0, sizeof(g_languageZero));
    for (const FrequencyEntry& e : kLanguageZero) g_languageZero[e.value] = e.weight;
  });
  return g_languageZero;
}

void DS_HuffmanEncodingTree::BuildFromFrequencies(const u32 frequencies[256]) {
  Clear();
  DS_LinkedList<HuffmanNode*> list;
  for (int v = 0; v < 256; ++v) {
    HuffmanNode* n = REL_NEW(HuffmanNode);
    CORE_CHECK(n != nullptr);
    n->value = static_cast<u8>(v);
    // With weight 0, merged parents would weigh 0 too and InsertSorted would put them back at the
    // front, growing a chain one level deeper per leaf. With weight 1, a parent weighs 2 and goes
    // behind the remaining ones.
    n->weight = frequencies[v] == 0 ? 1 : frequencies[v];
    m_leaves[v] = n;
    InsertSorted(list, n);
  }
  // Each round takes two nodes out and puts one back, so 256 leaves need 255 merges. When the list
  // is empty after the two pops, their parent is the root.
  for (;;) {
    list.Beginning();
    HuffmanNode* lesser = list.Pop();
    list.Beginning();
    HuffmanNode* greater = list.Pop();
    HuffmanNode* parent = REL_NEW(HuffmanNode);
    CORE_CHECK(parent != nullptr);
    parent->left = lesser;
    parent->right = greater;
    parent->weight = lesser->weight + greater->weight;
    lesser->parent = parent;
    greater->parent = parent;
    if (list.Size() == 0) {
      m_root = parent;
      break;
    }
    InsertSorted(list, parent);
  }
  for (int v = 0; v < 256; ++v) {
    bool bits[256];
    u32 n = 0;
    // The climb yields the last bit first, hence the reversed write below. A right child of the
    // root's left child gives 1, then 0, and is stored as 01. With 256 leaves a code has at most
    // 255 bits, which fits the array.
    for (HuffmanNode* c = m_leaves[v]; c->parent && n < 256; c = c->parent) bits[n++] = c->parent->left != c;
    BitStream stream;
    for (u32 i = n; i > 0; --i) stream.WriteBool(bits[i - 1]);
    u32 bytes = stream.BytesUsed();
    m_codes[v].code = static_cast<u8*>(REL_ALLOC(bytes ? bytes : 1));
    CORE_CHECK(m_codes[v].code != nullptr);
    if (bytes) std::memcpy(m_codes[v].code, stream.Data(), bytes);
    m_codes[v].bitLength = static_cast<u16>(n & 0xFF);
  }
}

void DS_HuffmanEncodingTree::Clear() {
  if (m_root) {
    DS_Queue<HuffmanNode*> queue;
    queue.Push(m_root);
    while (!queue.Empty()) {
      HuffmanNode* n = queue.Pop();
      // The children are queued before their parent is deleted, since its links are gone
      // afterwards.
      if (n->left) queue.Push(n->left);
      if (n->right) queue.Push(n->right);
      REL_DELETE(n);
    }
    m_root = nullptr;
  }
  for (int v = 0; v < 256; ++v) {
    REL_FREE(m_codes[v].code);
    m_codes[v].code = nullptr;
    m_codes[v].bitLength = 0;
    // The leaves are nodes of the tree and were deleted with it above, so just the pointers are
    // reset.
    m_leaves[v] = nullptr;
  }
}

u32 DS_HuffmanEncodingTree::CodeLength(u8 value) const {
  u32 n = 0;
  for (const HuffmanNode* c = m_leaves[value]; c && c->parent; c = c->parent) ++n;
  return n;
}

void DS_HuffmanEncodingTree::CodeText(u8 value, char* dest) const {
  u32 n = CodeLength(value);
  const u8* code = m_codes[value].code;
  // Bit 9, for example, is read from byte 1 with mask 0x40.
  for (u32 i = 0; i < n; ++i) dest[i] = (code && (code[i / 8] & (0x80 >> (i % 8)))) ? '1' : '0';
  dest[n] = 0;
}

StringCompressor::StringCompressor() {
  DS_HuffmanEncodingTree* tree = REL_NEW(DS_HuffmanEncodingTree);
  CORE_CHECK(tree != nullptr);
  tree->BuildFromFrequencies(LanguageZeroFrequencies());
  m_trees.Set(0, tree);
}

StringCompressor::~StringCompressor() {
  // The map holds plain pointers, so the trees must be deleted before it is cleared.
  for (u32 i = 0; i < m_trees.Size(); ++i) REL_DELETE(m_trees.At(i).value);
  m_trees.Clear();
}

DS_HuffmanEncodingTree* StringCompressor::Tree(int language) {
  DS_HuffmanEncodingTree** t = m_trees.Find(language);
  return t ? *t : nullptr;
}

void StringCompressor::AddReference() {
  std::lock_guard<std::mutex> guard(g_sharedLock);
  if (g_compressorRefs++ == 0) g_compressor = REL_NEW(StringCompressor);
}

void StringCompressor::Release() {
  std::lock_guard<std::mutex> guard(g_sharedLock);
  // A surplus Release is ignored; otherwise the unsigned count would wrap around.
  if (g_compressorRefs == 0) return;
  if (--g_compressorRefs == 0) {
    REL_DELETE(g_compressor);
    g_compressor = nullptr;
  }
}

StringCompressor* StringCompressor::Instance() { return g_compressor; }

void StringTable::AddReference() {
  std::lock_guard<std::mutex> guard(g_sharedLock);
  if (g_tableRefs++ == 0) g_table = REL_NEW(StringTable);
}

void StringTable::Release() {
  std::lock_guard<std::mutex> guard(g_sharedLock);
  if (g_tableRefs == 0) return;
  if (--g_tableRefs == 0) {
    REL_DELETE(g_table);
    g_table = nullptr;
  }
}

StringTable* StringTable::Instance() { return g_table; }

}  // namespace RelNet
