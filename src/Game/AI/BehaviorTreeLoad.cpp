// Reading a behaviour file into a tree asset. The file is read whole into records first and checked
// (every index, every parent link, every binding's types), then laid out twice by one routine: once
// into measuring storages for the exact sizes, then into the tree's blocks.
#include <xxhash.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/FilePath.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/AI/BehaviorLuaNode.h"
#include "Game/AI/BehaviorRunFigures.h"
#include "Game/AI/BehaviorTree.h"

namespace {

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kParallelAllLimit = 31;

struct NodeRecord {
  const BehaviorControllerRecord* type = nullptr;
  const BehaviorLuaNode* lua = nullptr;
  BehaviorTree* macro = nullptr;
  BehaviorNodeKind kind = BehaviorNodeKind::Leaf;
  f32 y = 0.0f;
  u32 firstChild = 0;
  u32 childCount = 0;  // composites: their Child elements (a macro's output: plus the placeholder)
  u32 child = kNone;   // decorators
  u32 parent = kNone;  // the record whose child this is
  bool placeholder = false;
  // Laid out:
  u64 blockOffset = 0;   // the node object (a macro: the spliced block's start)
  u64 arrayOffset = 0;   // a composite's child pointer array
  u64 memoryOffset = 0;  // its state (a Lua node or macro: its appended template)
  u16 entry = kBehaviorNoOffset;       // the node a parent pushes (a macro: its input node)
  u16 childParent = kBehaviorNoOffset;  // the node its children finish into (a macro: its output)
};

struct ProxyRecord {
  const BehaviorControllerRecord* type = nullptr;
  u64 memoryOffset = 0;
};

// A child slot: a node index, or the placeholder of a macro's output node.
constexpr u32 kPlaceholder = 0xFFFFFFFEu;

struct EntryRecord {
  u32 key = 0;
  u8 type = kBehaviorNoType;
  u32 flags = 0;
  u64 offset = 0;
};

}  // namespace

class BehaviorTreeLoader {
 public:
  BehaviorTreeLoader(BehaviorTree& tree, StringView name, bool macro, BehaviorTreeLibrary& library)
      : m_tree(tree), m_name(name), m_macro(macro), m_library(library) {}

  bool Run(const char* bytes, size_t size);

 private:
  BehaviorTree& m_tree;
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool ReadBlackboard(XmlNode blackboard);
  bool ReadNodes(XmlNode nodes);
  bool CheckFlow();
  bool ReadProxies(XmlNode proxies);
  bool CheckProxyLinks(XmlNode properties);
  void Layout(BehaviorControllerStorage& nodes, BehaviorControllerStorage& memory, const BehaviorMemoryMeasure* nm,
              const BehaviorMemoryMeasure* mm, const BehaviorMemoryBlock* nb, const BehaviorMemoryBlock* mb);
  void Splice();
  bool ReadValues(XmlNode values);
  bool ReadProperties(XmlNode properties);
  // The storage of a named value of the blackboard (a controller property first), or null.
  bool FindNamed(const char* name, u16& offset, u8& type, u32& flags, bool& controller, u32& key);
  // The binding of a pin of a node or proxy: its offset, type and access; false when missing.
  bool FindPin(bool proxy, u32 index, const char* pin, u16& offset, u8& type, u32& access, bool& macroEntry,
               const BehaviorBlackboardEntry** entry);
  u8* Template() const { return m_tree.m_template.Data(); }
  // Whether this load meets the registered type for the first time (a task and a function type are
  // records of different registries).
  bool FirstOfType(const BehaviorControllerRecord* type) {
    for (const BehaviorControllerRecord* t : m_notedTypes)
      if (t == type) return false;
    m_notedTypes.push_back(type);
    return true;
  }

  StringView m_name;
  bool m_macro;
  BehaviorTreeLibrary& m_library;
  char m_nameText[260] = {};
  const BehaviorControllerRecord* m_controller = nullptr;
  std::vector<EntryRecord> m_entryRecords;
  std::vector<NodeRecord> m_records;
  std::vector<u32> m_childIds;
  std::vector<ProxyRecord> m_proxies;
  std::vector<const BehaviorControllerRecord*> m_notedTypes;
  u32 m_root = kNone, m_init = kNone;
  f32 m_outputY = 0.0f;
  u64 m_entityOffset = 0, m_controllerOffset = 0;
};

namespace {
const char* Attr(XmlNode n, const char* name);
u32 UIntAttr(XmlNode n, const char* name);
bool BoolAttr(XmlNode n, const char* name);
f32 PosY(XmlNode n, const char* name);
u32 Intern(const char* text);
}  // namespace

bool BehaviorTreeLoader::Fail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  CORE_LOG(LOG_ERROR, "%s", text);
  return false;
}

namespace {
// Plain decimal digits (at most nine, so no overflow) up to the end of the text: the number, which is
// what strtoul gives for such text. False for anything else, which goes to the library.
bool ShortDecimal(const char* t, u32& out) {
  u32 v = 0, n = 0;
  for (; t[n] >= '0' && t[n] <= '9'; ++n) {
    if (n == 9) return false;
    v = v * 10 + static_cast<u32>(t[n] - '0');
  }
  if (n == 0 || t[n] != 0) return false;
  out = v;
  return true;
}
u32 UIntText(const char* t) {
  u32 v = 0;
  if (ShortDecimal(t, v)) return v;
  return t[0] ? static_cast<u32>(std::strtoul(t, nullptr, (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) ? 16 : 10)) : 0u;
}
// A whole number of at most seven digits with an optional minus, ended by a blank or the end of the
// text: exact as a float, and what strtof reads of it. The end, or null for other text.
const char* ShortWholeFloat(const char* t, f32& out) {
  const bool negative = *t == '-';
  const char* p = t + (negative ? 1 : 0);
  u32 v = 0, n = 0;
  for (; p[n] >= '0' && p[n] <= '9'; ++n) {
    if (n == 7) return nullptr;
    v = v * 10 + static_cast<u32>(p[n] - '0');
  }
  if (n == 0 || (p[n] != 0 && p[n] != ' ')) return nullptr;
  out = negative ? -static_cast<f32>(v) : static_cast<f32>(v);
  return p + n;
}
f32 PosYText(const char* t) {
  // The usual "x y" of whole numbers without the library's conversions.
  f32 x = 0.0f, y = 0.0f;
  if (const char* end = ShortWholeFloat(t, x); end && *end == ' ') {
    while (*end == ' ') ++end;
    if (ShortWholeFloat(end, y)) return y;
  }
  char* end = nullptr;
  std::strtof(t, &end);
  if (end == t) return 0.0f;
  const char* second = end;
  y = std::strtof(second, &end);
  return end == second ? 0.0f : y;
}
const char* Attr(XmlNode n, const char* name) { return n.GetAttribute(name); }
u32 UIntAttr(XmlNode n, const char* name) { return UIntText(n.GetAttribute(name)); }
bool BoolAttr(XmlNode n, const char* name) { return XmlTextIsTrue(n.GetAttribute(name)); }
f32 PosY(XmlNode n, const char* name) { return PosYText(n.GetAttribute(name)); }
u32 Intern(const char* text) { return NameTable::Intern(StringView(text)); }

// Equal texts, for the short element and attribute names (a library call costs more than the loop).
inline bool SameName(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b)
    if (!*a) return true;
  return false;
}
// The next sibling element of that exact name, as NextSibling(name) finds it.
inline XmlNode NextNamed(XmlNode n, const char* name) {
  for (n = n.NextSibling(); n && !SameName(n.Name(), name); n = n.NextSibling()) {
  }
  return n;
}
// The first attribute of that exact name, or the empty text. A parsed attribute always has a name,
// and the null attribute past the last one gives the empty name: the walk ends on it without a
// further library call per attribute.
inline const char* FirstAttributeText(XmlNode n, const char* name) {
  for (XmlAttribute a = n.FirstAttribute();; a = a.Next()) {
    const char* at = a.Name();
    if (!at[0]) return "";
    if (SameName(at, name)) return a.Value();
  }
}

// The attribute names a reader wants, with the first of them for each first letter and the next one
// that shares its letter: an attribute is compared with the names of its own letter only.
template <u32 N>
class BehaviorAttributeNames {
  static_assert(N < 0xFF);

 public:
  explicit BehaviorAttributeNames(const char* const (&names)[N]) {
    std::memset(m_first, 0xFF, sizeof m_first);
    for (u32 i = N; i-- > 0;) {
      m_names[i] = names[i];
      const u8 letter = static_cast<u8>(names[i][0]);
      m_next[i] = m_first[letter];
      m_first[letter] = static_cast<u8>(i);
    }
  }
  // The index of the name, N for none.
  u32 Find(const char* name) const {
    for (u32 i = m_first[static_cast<u8>(name[0])]; i != 0xFF; i = m_next[i])
      if (SameName(name, m_names[i])) return i;
    return N;
  }

 private:
  const char* m_names[N];
  u8 m_first[256];
  u8 m_next[N];
};

// The attributes a reader wants of one element, found in one pass over its attributes (a name given
// twice gives its first, as a lookup by name does); a missing one reads as the empty text.
template <u32 N>
class BehaviorAttributeSet {
 public:
  BehaviorAttributeSet(XmlNode n, const BehaviorAttributeNames<N>& names) {
    for (u32 i = 0; i < N; ++i) m_values[i] = nullptr;
    // Ends on the empty name of the null attribute past the last (see FirstAttributeText).
    for (XmlAttribute a = n.FirstAttribute();; a = a.Next()) {
      const char* name = a.Name();
      if (!name[0]) break;
      const u32 i = names.Find(name);
      if (i < N && !m_values[i]) m_values[i] = a.Value();
    }
  }
  bool Has(u32 i) const { return m_values[i] != nullptr; }
  const char* Text(u32 i) const { return m_values[i] ? m_values[i] : ""; }
  u32 UInt(u32 i) const { return UIntText(Text(i)); }
  bool Bool(u32 i) const { return XmlTextIsTrue(Text(i)); }

 private:
  const char* m_values[N];
};
}  // namespace

bool BehaviorTreeLoader::ReadBlackboard(XmlNode bb) {
  const char* controller = Attr(bb, "controller");
  if (controller[0]) {
    m_controller = BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kControllers).Find(StringView(controller));
    if (!m_controller) return Fail("BehaviorTree::Load: Unknown controller: `%s`.", controller);
    std::snprintf(m_tree.m_controllerName, sizeof(m_tree.m_controllerName), "%s", m_controller->name);
    m_tree.m_controllerRecord = m_controller;
  }
  for (XmlNode e = bb.Child("Entry"); e; e = NextNamed(e, "Entry")) {
    EntryRecord r;
    const char* key = Attr(e, "key");
    r.key = Intern(key);
    r.type = BehaviorValueType::Find(Attr(e, "type"));
    if (r.type == kBehaviorNoType) return Fail("BehaviorTree::Load: Blackboard entry: `%s` has invalid type.", key);
    for (const EntryRecord& other : m_entryRecords)
      if (other.key == r.key) return Fail("BehaviorTree::Load: Blackboard entry: `%s` is declared twice.", key);
    if (!m_macro) {
      r.flags = (BoolAttr(e, "access_read") ? kEntryRead : 0u) | (BoolAttr(e, "access_write") ? kEntryWrite : 0u);
    } else {
      r.flags = (BoolAttr(e, "mutable") ? kEntryMutable : 0u) | (BoolAttr(e, "public") ? kEntryPublic : 0u) |
                (BoolAttr(e, "reference_only") ? kEntryReferenceOnly : 0u);
    }
    m_entryRecords.push_back(r);
  }
  return true;
}

bool BehaviorTreeLoader::ReadNodes(XmlNode nodes) {
  u32 index = 0;
  // The count the editor writes is only a hint for the room (a wrong one costs a regrowth).
  const u32 hint = UIntAttr(nodes, "count") % 4096;
  m_records.reserve(hint);
  m_childIds.reserve(hint);
  const BehaviorControllerRecord* lastType = nullptr;
  enum { kPos, kRoot, kInit, kInput, kOutput, kName, kLua, kMacro, kTemplate, kChild };
  static const BehaviorAttributeNames<10> kNames({"pos", "root", "init", "input", "output", "name", "lua_node",
                                                  "macro", "template", "child"});
  for (XmlNode n = nodes.Child("Node"); n; n = NextNamed(n, "Node"), ++index) {
    const BehaviorAttributeSet<10> at(n, kNames);
    NodeRecord r;
    // Only a macro's output orders its children by height.
    if (m_macro) r.y = PosYText(at.Text(kPos));
    if (!m_macro) {
      if (at.Bool(kRoot)) m_root = index;
      if (at.Bool(kInit)) m_init = index;
    } else {
      if (at.Bool(kInput)) m_root = index;
      if (at.Bool(kOutput)) m_init = index;
    }
    const char* name = at.Text(kName);
    const char* lua = at.Text(kLua);
    const char* macro = at.Text(kMacro);
    if (name[0]) {
      const u8 tmpl = BehaviorValueType::Find(at.Text(kTemplate));
      // Files list many nodes of one type in a row: the type found last answers again without the
      // registry's walk (the registry gives the same first match for the same name and template).
      if (lastType && lastType->type.templateType == tmpl && SameName(name, lastType->name))
        r.type = lastType;
      else
        r.type = BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kTaskNodes).Find(StringView(name), tmpl);
      lastType = r.type;
      if (!r.type) return Fail("BehaviorTree::Load: Couldn't find node with name: `%s`.", name);
      r.kind = r.type->type.kind;
      // A node that drives a controller runs only in a tree with one of the kinds it names.
      if (r.type->type.requiredControllerCount) {
        bool ok = false;
        for (u64 i = 0; m_controller && i < r.type->type.requiredControllerCount; ++i)
          ok = ok || r.type->type.requiredControllers[i] == m_controller->type.id;
        if (!ok)
          return Fail("BehaviorTree::Load: node `%s` needs a controller that behavior `%s` doesn't have.", name,
                      m_nameText);
      }
    } else if (lua[0]) {
      r.lua = m_library.FindLuaNode(StringView(lua));
      if (!r.lua) return Fail("BehaviorTree::Load: Couldn't find lua-node with name: `%s`.", lua);
      if (r.lua->hasController && (!m_controller || m_controller->type.id != r.lua->controllerTypeId))
        return Fail("BehaviorTree::Load: node `%s` needs a controller that behavior `%s` doesn't have.", lua,
                    m_nameText);
      r.kind = r.lua->NodeKind();
    } else if (macro[0]) {
      r.macro = m_library.FindOrLoadMacro(StringView(macro));
      if (!r.macro) return Fail("BehaviorTree::Load: Couldn't find node with name: `%s`.", macro);
      r.kind = r.macro->OutputOffset() != kBehaviorNoOffset ? BehaviorNodeKind::Decorator : BehaviorNodeKind::Leaf;
    } else {
      return Fail("BehaviorTree::Load: Invalid Node in `%s` behavior.", m_nameText);
    }
    if (r.kind == BehaviorNodeKind::Composite) {
      r.firstChild = static_cast<u32>(m_childIds.size());
      for (XmlNode c = n.Child("Child"); c; c = NextNamed(c, "Child"))
        m_childIds.push_back(UIntText(FirstAttributeText(c, "id")));
      r.childCount = static_cast<u32>(m_childIds.size()) - r.firstChild;
    } else if (r.kind == BehaviorNodeKind::Decorator) {
      const char* child = at.Text(kChild);
      r.child = child[0] ? UIntText(child) : kNone;
    }
    m_records.push_back(r);
    if (m_records.size() > 0xFFFF) return Fail("BehaviorTree::Load: behavior `%s` has too many nodes.", m_nameText);
  }
  // The output node of a macro leaves room for what follows the macro node in the including tree.
  if (m_macro && m_init != kNone) {
    NodeRecord& out = m_records[m_init];
    if (out.kind == BehaviorNodeKind::Composite) {
      // Its child list moves to the end so that it can grow by the placeholder.
      const u32 first = static_cast<u32>(m_childIds.size());
      for (u32 i = 0; i < out.childCount; ++i) m_childIds.push_back(m_childIds[out.firstChild + i]);
      m_childIds.push_back(kPlaceholder);
      out.firstChild = first;
      out.childCount += 1;
      out.placeholder = true;
    } else if (out.kind == BehaviorNodeKind::Decorator && out.child == kNone) {
      out.placeholder = true;
    }
  }
  return true;
}

bool BehaviorTreeLoader::CheckFlow() {
  const u32 count = static_cast<u32>(m_records.size());
  // `open`: the slot a macro's output composite keeps for the including tree (its last, until the
  // children are sorted); a file's index of the same value is only an index out of range.
  auto link = [&](u32 parent, u32 child, bool open = false) -> bool {
    if (open) return true;
    if (child >= count)
      return Fail("BehaviorTree::Load: node[%u] names child %u, but behavior `%s` has %u nodes.", parent, child,
                  m_nameText, count);
    // A behaviour's root and init start it; a macro starts at its input only, and its output may lie
    // anywhere below that.
    if (child == m_root || (!m_macro && child == m_init))
      return Fail("BehaviorTree::Load: node[%u] can't be a child: it starts behavior `%s`.", child, m_nameText);
    if (m_records[child].parent != kNone)
      return Fail("BehaviorTree::Load: node[%u] has two parents in behavior `%s`.", child, m_nameText);
    m_records[child].parent = parent;
    return true;
  };
  for (u32 i = 0; i < count; ++i) {
    const NodeRecord& r = m_records[i];
    if (r.kind == BehaviorNodeKind::Composite) {
      if (r.type && std::strcmp(r.type->name, "Parallel [All]") == 0 && r.childCount > kParallelAllLimit)
        return Fail("BehaviorTree::Load: node[%u] `Parallel [All]` has %u children, at most %u run together.", i,
                    r.childCount, kParallelAllLimit);
      for (u32 c = 0; c < r.childCount; ++c)
        if (!link(i, m_childIds[r.firstChild + c], r.placeholder && c + 1 == r.childCount)) return false;
    } else if (r.kind == BehaviorNodeKind::Decorator && r.child != kNone) {
      if (!link(i, r.child)) return false;
    }
  }
  // With one parent each and the starting nodes parentless, a loop is a chain of parents that never
  // ends.
  for (u32 i = 0; i < count; ++i) {
    u32 at = i, steps = 0;
    while (at != kNone && steps <= count) {
      at = m_records[at].parent;
      ++steps;
    }
    if (at != kNone) return Fail("BehaviorTree::Load: node[%u] is its own descendant in behavior `%s`.", i, m_nameText);
  }
  if (count && m_root == kNone)
    return m_macro ? Fail("BehaviorTree::Load: Input node is not defined.")
                   : Fail("BehaviorTree::Load: Root node is not defined.");
  return true;
}

bool BehaviorTreeLoader::ReadProxies(XmlNode proxies) {
  for (XmlNode p = proxies.Child("Proxy"); p; p = NextNamed(p, "Proxy")) {
    const char* name = Attr(p, "name");
    const char* tmplText = Attr(p, "template");
    const u8 tmpl = BehaviorValueType::Find(tmplText);
    ProxyRecord r;
    r.type = BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kFunctionNodes).Find(StringView(name), tmpl);
    if (!r.type)
      return Fail("BehaviorTree::Load: Couldn't find proxy with name: `%s` and template type: `%s`.", name,
                  BehaviorValueType::NameOf(!tmplText[0] ? 7u : tmpl == kBehaviorNoType ? 8u : u32(tmpl)));
    m_proxies.push_back(r);
    if (m_proxies.size() > 0xFFFF) return Fail("BehaviorTree::Load: behavior `%s` has too many proxies.", m_nameText);
  }
  return true;
}

// A proxy fed by a proxy that depends on it would evaluate for ever.
bool BehaviorTreeLoader::CheckProxyLinks(XmlNode properties) {
  const u32 count = static_cast<u32>(m_proxies.size());
  std::vector<std::vector<u32>> feeds(count);
  for (XmlNode p = properties.Child("Property"); p; p = NextNamed(p, "Property")) {
    if (!p.HasAttribute("from_proxy_output") || !p.HasAttribute("to_proxy") || p.HasAttribute("from_blackboard"))
      continue;
    const u32 from = UIntAttr(p, "from_proxy_output"), to = UIntAttr(p, "to_proxy");
    if (from < count && to < count) feeds[to].push_back(from);
  }
  std::vector<u8> state(count, 0);  // 0 unseen, 1 on the path, 2 done
  std::vector<std::pair<u32, u32>> stack;
  for (u32 start = 0; start < count; ++start) {
    if (state[start]) continue;
    stack.push_back({start, 0});
    state[start] = 1;
    while (!stack.empty()) {
      auto& [at, next] = stack.back();
      if (next < feeds[at].size()) {
        const u32 to = feeds[at][next++];
        if (state[to] == 1)
          return Fail("BehaviorTree::Load: proxy[%u] depends on its own output in behavior `%s`.", to, m_nameText);
        if (state[to] == 0) {
          state[to] = 1;
          stack.push_back({to, 0});
        }
      } else {
        state[at] = 2;
        stack.pop_back();
      }
    }
  }
  return true;
}

void BehaviorTreeLoader::Layout(BehaviorControllerStorage& nodes, BehaviorControllerStorage& memory, const BehaviorMemoryMeasure* nm,
                    const BehaviorMemoryMeasure* mm, const BehaviorMemoryBlock* nb, const BehaviorMemoryBlock* mb) {
  auto appendAt = [&](const BehaviorMemoryBlock& other, bool nodeBlock) -> u64 {
    if (nodeBlock)
      return nm ? const_cast<BehaviorMemoryMeasure*>(nm)->Append(other.Size(), other.CopyCount(), other.DestroyCount())
                : m_tree.m_nodes.Append(other);
    return mm ? const_cast<BehaviorMemoryMeasure*>(mm)->Append(other.Size(), other.CopyCount(), other.DestroyCount())
              : m_tree.m_template.Append(other);
  };
  if (!m_macro) {
    BehaviorOffsetProbe probe(memory, mm, mb);
    if (void* word = probe.Reserve(4, 4, nullptr, nullptr)) std::memcpy(word, &kBehaviorNoEntity, 4);
    m_entityOffset = probe.first;
    if (m_controller) {
      BehaviorOffsetProbe c(memory, mm, mb);
      m_controller->create(c);
      m_controllerOffset = c.first;
    }
  }
  for (EntryRecord& e : m_entryRecords) {
    if (e.flags & kEntryReferenceOnly) {
      e.offset = 0;
      continue;
    }
    BehaviorOffsetProbe probe(memory, mm, mb);
    BehaviorValueType::Get(e.type)->AllocateStorage(probe);
    e.offset = probe.first;
  }
  for (NodeRecord& r : m_records) {
    if (r.type) {
      BehaviorOffsetProbe object(nodes, nm, nb);
      auto* node = static_cast<BehaviorTaskNode*>(r.type->create(object));
      r.blockOffset = object.first;
      if (r.kind == BehaviorNodeKind::Composite && r.childCount) {
        BehaviorOffsetProbe array(nodes, nm, nb);
        array.Reserve(r.childCount * static_cast<u32>(sizeof(void*)), alignof(void*), nullptr, nullptr);
        r.arrayOffset = array.first;
      }
      if (r.type->type.layout) {
        BehaviorOffsetProbe state(memory, mm, mb);
        r.type->type.layout(state);
        r.memoryOffset = state.count ? state.first : 0;
        // One allocation per state is the model (checked in the measuring pass, before building).
        if (state.count > 1) r.memoryOffset = ~u64(0);
      }
      if (node) {
        node->memoryOffset = static_cast<u16>(r.memoryOffset);
        // A type's class and kind are the same for each of its nodes: noted once a load.
        if (FirstOfType(r.type))
          BehaviorRunFigures::Note(typeid(*node), BehaviorRunFigures::KindOf(*r.type, false), r.type->name);
      }
    } else if (r.lua) {
      BehaviorOffsetProbe object(nodes, nm, nb);
      BehaviorTaskNode* node = r.lua->Create(object);
      r.blockOffset = object.first;
      r.memoryOffset = appendAt(r.lua->memoryTemplate, false);
      if (node) {
        node->memoryOffset = static_cast<u16>(r.memoryOffset);
        static const char* const kLuaKinds[] = {"Lua task", "Lua condition", "Lua background condition"};
        BehaviorRunFigures::Note(typeid(*node), BehaviorRunFigures::kLua, kLuaKinds[r.lua->kind < 3 ? r.lua->kind : 0]);
      }
    } else if (r.macro) {
      r.blockOffset = appendAt(r.macro->NodeBlock(), true);
      r.memoryOffset = appendAt(r.macro->MemoryTemplate(), false);
    }
  }
  for (ProxyRecord& p : m_proxies) {
    BehaviorOffsetProbe object(memory, mm, mb);
    void* made = p.type->create(object);
    if (made && FirstOfType(p.type))
      BehaviorRunFigures::Note(typeid(*static_cast<BehaviorFunctionNode*>(made)), BehaviorRunFigures::KindOf(*p.type, true),
                               p.type->name);
    p.memoryOffset = object.first;
  }
}

bool BehaviorTreeLoader::Run(const char* bytes, size_t size) {
  std::snprintf(m_nameText, sizeof(m_nameText), "%.*s", static_cast<int>(m_name.len), m_name.ptr);
  m_tree.m_name = NameTable::Intern(m_name);
  m_tree.m_macro = m_macro;
  m_tree.m_init = m_tree.m_root = nullptr;
  XmlDocument doc;
  if (!bytes || !doc.LoadBuffer(bytes, size))
    return Fail("BehaviorTree::Load: Couldn't find `gamedata/behaviors/%s.xml` behavior.", m_nameText);
  const XXH64_hash_t fileHash = XXH3_64bits(bytes, size);
  std::vector<u64> hashes{fileHash};
  XmlNode root = doc.Root().Child(m_macro ? "BehaviorMacro" : "Behavior");
  if (!root) return Fail("BehaviorTree::Load: Couldn't find `gamedata/behaviors/%s.xml` behavior.", m_nameText);
  if (!ReadBlackboard(root.Child("Blackboard"))) return false;
  XmlNode nodesEl = root.Child("Nodes");
  if (m_macro) m_outputY = PosY(nodesEl, "output_pos");
  if (!ReadNodes(nodesEl)) return false;
  for (const NodeRecord& r : m_records)
    if (r.macro) hashes.push_back(r.macro->ContentHash());
  if (!CheckFlow()) return false;
  // A macro's output composite runs its children top first, the placeholder at the output's height.
  if (m_macro && m_init != kNone && m_records[m_init].kind == BehaviorNodeKind::Composite) {
    NodeRecord& out = m_records[m_init];
    auto yOf = [&](u32 id) { return id == kPlaceholder ? m_outputY : m_records[id].y; };
    std::stable_sort(m_childIds.begin() + out.firstChild, m_childIds.begin() + out.firstChild + out.childCount,
                     [&](u32 a, u32 b) { return yOf(a) < yOf(b); });
  }
  if (!ReadProxies(root.Child("Proxies"))) return false;
  XmlNode properties = root.Child("Properties");
  if (!CheckProxyLinks(properties)) return false;

  // Measure, refuse what does not fit the 16-bit offsets, then build.
  BehaviorMemoryMeasure nodeMeasure, memoryMeasure;
  Layout(nodeMeasure, memoryMeasure, &nodeMeasure, &memoryMeasure, nullptr, nullptr);
  for (const NodeRecord& r : m_records)
    if (r.memoryOffset == ~u64(0)) return Fail("BehaviorTree::Load: node `%s` lays its state out twice.", r.type->name);
  if (nodeMeasure.size > BehaviorMemoryBlock::kMaxSize || memoryMeasure.size > BehaviorMemoryBlock::kMaxSize)
    return Fail("BehaviorTree::Load: behavior `%s` needs %llu bytes of nodes and %llu of memory, at most %u each.",
                m_nameText, static_cast<unsigned long long>(nodeMeasure.size),
                static_cast<unsigned long long>(memoryMeasure.size), BehaviorMemoryBlock::kMaxSize);
  m_tree.m_nodes.Init(static_cast<u32>(nodeMeasure.size), nodeMeasure.copies, nodeMeasure.destroys);
  m_tree.m_template.Init(static_cast<u32>(memoryMeasure.size), memoryMeasure.copies, memoryMeasure.destroys);
  Layout(m_tree.m_nodes, m_tree.m_template, nullptr, nullptr, &m_tree.m_nodes, &m_tree.m_template);
  m_tree.m_controllerOffset = static_cast<u16>(m_controllerOffset);
  for (const EntryRecord& e : m_entryRecords)
    m_tree.m_entries.PushBack({e.key, static_cast<u16>(e.offset), e.type, e.flags});
  Splice();

  if (!ReadValues(root.Child("Values"))) return false;
  if (!ReadProperties(properties)) return false;
  m_tree.m_hash = XXH3_64bits(hashes.data(), hashes.size() * sizeof(u64));
  if (!m_macro) m_tree.BuildExits();
  m_tree.BuildWiring();
  return true;
}

// Node addresses, children, macros spliced in, parents and the starting nodes.
void BehaviorTreeLoader::Splice() {
  u8* block = m_tree.m_nodes.Data();
  const u32 count = static_cast<u32>(m_records.size());
  // Node ids as the editor numbers a document: task nodes in file order, a macro node standing for
  // the consecutive range of its own numbering (its nodes, its sub-macros' ranges, its proxies), then
  // the proxies.
  u32 nextId = 0;
  for (u32 i = 0; i < count; ++i) {
    NodeRecord& r = m_records[i];
    if (r.macro) {
      const BehaviorTree& m = *r.macro;
      const u32 base = nextId;
      nextId += m.NodeCount();
      const u8* oldBase = m.NodeBlock().Data();
      u8* newBase = block + r.blockOffset;
      for (u16 off : m.NodeOffsets()) {
        auto* n = reinterpret_cast<BehaviorTaskNode*>(newBase + off);
        n->Relocate(oldBase, m.NodeBlock().Size(), newBase);
        if (n->parentOffset != kBehaviorNoOffset) n->parentOffset = static_cast<u16>(n->parentOffset + r.blockOffset);
        n->memoryOffset = static_cast<u16>(n->memoryOffset + r.memoryOffset);
        n->nodeId = static_cast<u16>(base + n->nodeId);
        m_tree.m_nodeOffsets.PushBack(static_cast<u16>(off + r.blockOffset));
      }
      r.entry = m.InputOffset() == kBehaviorNoOffset ? kBehaviorNoOffset
                                                     : static_cast<u16>(m.InputOffset() + r.blockOffset);
      r.childParent = m.OutputOffset() == kBehaviorNoOffset ? kBehaviorNoOffset
                                                            : static_cast<u16>(m.OutputOffset() + r.blockOffset);
      // The macro's bindings, moved into this tree's memory; reference-only entries wait for this
      // tree's own bindings.
      for (const BehaviorBindingInstruction& b : m.Bindings()) {
        BehaviorBindingInstruction moved = b;
        if (b.source == kSourceBlackboard && b.key) {
          const BehaviorBlackboardEntry* e = m.FindEntry(b.key);
          if (e && (e->flags & kEntryReferenceOnly)) continue;
          moved.key = 0;
        }
        if (b.source != kSourceSelf) moved.sourceOffset = static_cast<u16>(b.sourceOffset + r.memoryOffset);
        moved.bindingOffset = static_cast<u16>(b.bindingOffset + r.memoryOffset);
        m_tree.m_bindings.PushBack(moved);
      }
      for (u16 slot : m.StateTableSlots()) m_tree.m_stateSlots.PushBack(static_cast<u16>(slot + r.memoryOffset));
    } else {
      auto* n = reinterpret_cast<BehaviorTaskNode*>(block + r.blockOffset);
      n->nodeId = static_cast<u16>(nextId++);
      r.entry = r.childParent = static_cast<u16>(r.blockOffset);
      m_tree.m_nodeOffsets.PushBack(static_cast<u16>(r.blockOffset));
      if (r.lua) m_tree.m_stateSlots.PushBack(static_cast<u16>(r.memoryOffset));
    }
  }
  m_tree.m_nodeCount = nextId + static_cast<u32>(m_proxies.size());
  auto nodeOf = [&](u32 id) -> BehaviorTaskNode* {
    return m_records[id].entry == kBehaviorNoOffset ? nullptr : m_tree.NodeAt(m_records[id].entry);
  };
  for (u32 i = 0; i < count; ++i) {
    NodeRecord& r = m_records[i];
    if (r.macro) {
      // What follows the macro node continues from the macro's output node.
      if (r.childParent == kBehaviorNoOffset || !r.macro->HasPlaceholder()) continue;
      BehaviorTaskNode* out = m_tree.NodeAt(r.childParent);
      BehaviorTaskNode* next = r.child != kNone ? nodeOf(r.child) : nullptr;
      // This macro's own output without a child of its own: the open slot is this macro's too, for the
      // tree that includes it.
      if (!next && m_macro && i == m_init) continue;
      if (out->GetKind() == BehaviorNodeKind::Composite) {
        const u32 n = out->GetChildCount();
        auto** array = n ? &reinterpret_cast<BehaviorCompositeNode*>(out)->GetChildArray()[0] : nullptr;
        u32 kept = 0;
        for (u32 c = 0; c < n; ++c) {
          BehaviorTaskNode* slot = array[c];
          if (!slot) {
            if (!next) continue;
            slot = next;
          }
          array[kept++] = slot;
        }
        out->SetChildren(array, kept);
      } else if (out->GetKind() == BehaviorNodeKind::Decorator && next) {
        out->SetChildren(&next, 1);
      }
      if (next) next->parentOffset = r.childParent;
      continue;
    }
    BehaviorTaskNode* n = m_tree.NodeAt(static_cast<u16>(r.blockOffset));
    if (r.kind == BehaviorNodeKind::Composite) {
      auto** array = reinterpret_cast<BehaviorTaskNode**>(block + r.arrayOffset);
      u32 kept = 0;
      for (u32 c = 0; c < r.childCount; ++c) {
        const u32 id = m_childIds[r.firstChild + c];
        BehaviorTaskNode* child = id == kPlaceholder ? nullptr : nodeOf(id);
        // The placeholder slot stays null for the including tree; a macro child without nodes is none.
        if (!child && id != kPlaceholder) continue;
        array[kept++] = child;
        if (child) child->parentOffset = r.childParent;
      }
      n->SetChildren(r.childCount ? array : nullptr, kept);
    } else if (r.kind == BehaviorNodeKind::Decorator && r.child != kNone) {
      BehaviorTaskNode* child = nodeOf(r.child);
      if (child) {
        n->SetChildren(&child, 1);
        child->parentOffset = r.childParent;
      }
    }
  }
  if (m_root != kNone) {
    m_tree.m_root = nodeOf(m_root);
    if (m_macro) m_tree.m_inputOffset = m_records[m_root].entry;
  }
  if (m_init != kNone) {
    if (m_macro) {
      m_tree.m_outputOffset = m_records[m_init].childParent;
      m_tree.m_placeholder = m_records[m_init].placeholder;
      m_tree.m_init = m_tree.m_outputOffset == kBehaviorNoOffset ? nullptr : m_tree.NodeAt(m_tree.m_outputOffset);
    } else {
      m_tree.m_init = nodeOf(m_init);
    }
  }
}

bool BehaviorTreeLoader::FindNamed(const char* name, u16& offset, u8& type, u32& flags, bool& controller, u32& key) {
  controller = false;
  if (m_controller && m_controller->entries)
    if (const BehaviorParameterEntry* p = m_controller->entries->Find(StringView(name))) {
      offset = static_cast<u16>(m_controllerOffset + p->offset);
      type = p->valueType;
      flags = 0;
      controller = true;
      key = 0;
      return true;
    }
  key = Intern(name);
  if (const BehaviorBlackboardEntry* e = m_tree.FindEntry(key)) {
    offset = e->valueOffset;
    type = e->type;
    flags = e->flags;
    return true;
  }
  return false;
}

bool BehaviorTreeLoader::FindPin(bool proxy, u32 index, const char* pin, u16& offset, u8& type, u32& access, bool& macroEntry,
                     const BehaviorBlackboardEntry** entry) {
  macroEntry = false;
  if (proxy) {
    if (index >= m_proxies.size()) return false;
    const ProxyRecord& p = m_proxies[index];
    const BehaviorParameterEntry* e = p.type->entries ? p.type->entries->Find(StringView(pin)) : nullptr;
    if (!e) return false;
    offset = static_cast<u16>(p.memoryOffset + e->offset);
    type = e->valueType;
    access = e->Access();
    return true;
  }
  if (index >= m_records.size()) return false;
  const NodeRecord& r = m_records[index];
  if (r.type) {
    const BehaviorParameterEntry* e = r.type->entries ? r.type->entries->Find(StringView(pin)) : nullptr;
    if (!e) return false;
    offset = static_cast<u16>(r.memoryOffset + e->offset);
    type = e->valueType;
    access = e->Access();
    return true;
  }
  if (r.lua) {
    const BehaviorLuaProperty* p = r.lua->FindProperty(StringView(pin));
    if (!p) return false;
    offset = static_cast<u16>(r.memoryOffset + p->offset);
    type = p->type;
    access = p->access;
    return true;
  }
  const BehaviorBlackboardEntry* e = r.macro->FindEntry(Intern(pin));
  if (!e) return false;
  macroEntry = true;
  *entry = e;
  offset = static_cast<u16>(r.memoryOffset + e->valueOffset);
  type = e->type;
  access = 0;
  return true;
}

bool BehaviorTreeLoader::ReadValues(XmlNode values) {
  enum { kValue, kBlackboard, kProxy, kNode, kInput };
  static const BehaviorAttributeNames<5> kNames({"value", "blackboard", "proxy", "node", "input"});
  for (XmlNode v = values.Child("Value"); v; v = NextNamed(v, "Value")) {
    const BehaviorAttributeSet<5> at(v, kNames);
    const char* text = at.Text(kValue);
    u16 offset = 0;
    u8 type = kBehaviorNoType;
    void* target = nullptr;
    if (at.Has(kBlackboard)) {
      const char* name = at.Text(kBlackboard);
      u32 flags = 0, key = 0;
      bool controller = false;
      if (!FindNamed(name, offset, type, flags, controller, key))
        return Fail("BehaviorTree::Load: Couldn't find blackboard entry: `%s`. Behavior: `%s`", name, m_nameText);
      if (flags & kEntryReferenceOnly)
        return Fail("BehaviorTree::Load: blackboard entry `%s` holds no value of its own. Behavior: `%s`.", name,
                    m_nameText);
      target = Template() + offset;
    } else {
      const bool proxy = at.Has(kProxy);
      const u32 index = at.UInt(proxy ? kProxy : kNode);
      const char* pin = at.Text(kInput);
      u32 access = 0;
      bool macroEntry = false;
      const BehaviorBlackboardEntry* entry = nullptr;
      if (!FindPin(proxy, index, pin, offset, type, access, macroEntry, &entry)) {
        if (proxy)
          return Fail("BehaviorTree::Load: Couldn't find property `%s` in node `%s`.", pin,
                      index < m_proxies.size() ? m_proxies[index].type->name : "?");
        return Fail("BehaviorTree::Load: Couldn't find node[%d] property: `%s`.", static_cast<int>(index), pin);
      }
      if (macroEntry) {
        if (entry->flags & kEntryReferenceOnly)
          return Fail("BehaviorTree::Load: node[%u] property `%s` holds no value of its own. Behavior: `%s`.", index,
                      pin, m_nameText);
        target = Template() + offset;
      } else {
        // Outputs and bound-only pins hold no constant.
        if (access & (kPinMutable | kPinReferenceOnly))
          return Fail("BehaviorTree::Load: %s[%u] pin `%s` can't hold a value. Behavior: `%s`.", proxy ? "proxy" : "node",
                      index, pin, m_nameText);
        target = BehaviorValueType::Get(type) ? BehaviorValueType::Get(type)->GetConstant(false, Template() + offset)
                                               : nullptr;
      }
    }
    const BehaviorValueType* vt = BehaviorValueType::Get(type);
    if (!vt || !vt->CanBeConstant())
      return Fail("BehaviorTree::Load: a value of type `%s` can't be given in behavior `%s`.",
                  BehaviorValueType::NameOf(type), m_nameText);
    vt->Parse(target, text);
  }
  return true;
}

bool BehaviorTreeLoader::ReadProperties(XmlNode properties) {
  m_tree.m_bindings.Reserve(m_tree.m_bindings.Size() + UIntAttr(properties, "count") % 4096);
  for (XmlNode p = properties.Child("Property"); p; p = NextNamed(p, "Property")) {
    BehaviorBindingInstruction in;
    const char* sourceName = "";
    bool writable = false;
    if (p.HasAttribute("from_blackboard")) {
      sourceName = Attr(p, "from_blackboard");
      if (std::strcmp(sourceName, "self") == 0) {
        // A macro has no word of its own: it reads the word of the behaviour that runs it, the first
        // of the instance memory.
        in.source = kSourceSelf;
        in.sourceOffset = static_cast<u16>(m_macro ? 0 : m_entityOffset);
        in.type = kBehaviorEntity;
      } else {
        u32 flags = 0, key = 0;
        bool controller = false;
        u16 offset = 0;
        u8 type = kBehaviorNoType;
        if (!FindNamed(sourceName, offset, type, flags, controller, key))
          return Fail("BehaviorTree::Load: Couldn't find blackboard entry: `%s`. Behavior: `%s`.", sourceName,
                      m_nameText);
        in.source = controller ? kSourceController : kSourceBlackboard;
        in.sourceOffset = offset;
        in.type = type;
        in.key = m_macro && !controller ? key : 0;
        writable = controller || !m_macro || (flags & kEntryMutable);
      }
    } else if (p.HasAttribute("from_proxy_output")) {
      const u32 index = UIntAttr(p, "from_proxy_output");
      if (index >= m_proxies.size())
        return Fail("BehaviorTree::Load: proxy[%u] doesn't exist in behavior `%s`.", index, m_nameText);
      in.source = kSourceProxy;
      in.sourceOffset = static_cast<u16>(m_proxies[index].memoryOffset);
      in.type = m_proxies[index].type->type.outputType;
      in.frameStable = m_proxies[index].type->type.frameStable;
      sourceName = m_proxies[index].type->name;
    } else {
      return Fail("BehaviorTree::Load: Output field is not specified.");
    }
    const bool toProxy = p.HasAttribute("to_proxy");
    if (!toProxy && !p.HasAttribute("to_node")) return Fail("BehaviorTree::Load: Input field is not specified.");
    if (!p.HasAttribute("to_input")) return Fail("BehaviorTree::Load: Input field is not specified.");
    const u32 index = UIntAttr(p, toProxy ? "to_proxy" : "to_node");
    const char* pin = Attr(p, "to_input");
    u16 offset = 0;
    u8 type = kBehaviorNoType;
    u32 access = 0;
    bool macroEntry = false;
    const BehaviorBlackboardEntry* entry = nullptr;
    if (!FindPin(toProxy, index, pin, offset, type, access, macroEntry, &entry)) {
      const char* typeName = "?";
      if (toProxy && index < m_proxies.size()) typeName = m_proxies[index].type->name;
      if (!toProxy && index < m_records.size()) {
        const NodeRecord& r = m_records[index];
        typeName = r.type ? r.type->name : r.lua ? r.lua->displayName.c_str() : r.macro->NameText();
      }
      return Fail("BehaviorTree::Load: Couldn't find property `%s[%d]::%s`.", typeName, static_cast<int>(index), pin);
    }
    if (type != in.type)
      return Fail("BehaviorTree::Load: pin `%s` of %s[%u] is `%s`, but `%s` gives `%s`. Behavior: `%s`.", pin,
                  toProxy ? "proxy" : "node", index, BehaviorValueType::NameOf(type), sourceName,
                  BehaviorValueType::NameOf(in.type), m_nameText);
    in.bindingOffset = offset;
    if (macroEntry) {
      const NodeRecord& r = m_records[index];
      if (!(entry->flags & kEntryPublic))
        return Fail("BehaviorEditor::LoadBehavior: Couldn't use the private property `%s` as an input in node: "
                    "`%s[%d]`. Behavior or macro: `%s`.",
                    pin, r.macro->NameText(), static_cast<int>(index), m_nameText);
      // Every binding of the macro that reads the entry reads the new source instead.
      for (const BehaviorBindingInstruction& b : r.macro->Bindings()) {
        if (b.source != kSourceBlackboard || b.key != entry->key) continue;
        BehaviorBindingInstruction moved = in;
        moved.key = 0;
        moved.bindingOffset = static_cast<u16>(b.bindingOffset + r.memoryOffset);
        moved.isMutable = b.isMutable;
        moved.referenceOnly = b.referenceOnly;
        if (moved.isMutable && (in.source == kSourceProxy || in.source == kSourceSelf)) {
          CORE_LOG(LOG_ERROR,
                   "BehaviorTree::Load: node `%s` destination pin `%s` is mutable, but source blackboard entry `%s` is "
                   "not.",
                   r.macro->NameText(), pin, sourceName);
          continue;
        }
        bool replaced = false;
        if (!(entry->flags & kEntryReferenceOnly))
          for (BehaviorBindingInstruction& existing : m_tree.m_bindings)
            if (existing.bindingOffset == moved.bindingOffset) {
              existing = moved;
              replaced = true;
            }
        if (!replaced) m_tree.m_bindings.PushBack(moved);
      }
      continue;
    }
    in.isMutable = (access & kPinMutable) ? 1 : 0;
    in.referenceOnly = (access & kPinReferenceOnly) ? 1 : 0;
    if (in.isMutable && !writable) {
      const char* nodeName = toProxy ? m_proxies[index].type->name
                             : m_records[index].type ? m_records[index].type->name
                                                     : m_records[index].lua->displayName.c_str();
      if (m_records.size() > index && !toProxy && m_records[index].type)
        CORE_LOG(LOG_ERROR,
                 "BehaviorTree::Load: node `%s` destination pin `%s` is mutable, but source blackboard entry `%s` is "
                 "not. Behavior: `%s`.",
                 nodeName, pin, sourceName, m_nameText);
      else
        CORE_LOG(LOG_ERROR,
                 "BehaviorTree::Load: node `%s` destination pin `%s` is mutable, but source blackboard entry `%s` is "
                 "not.",
                 nodeName, pin, sourceName);
      // A written proxy output or controlled-entity word would be memory the tree must not change:
      // that binding is left out (the pin has no value).
      if (in.source == kSourceProxy || in.source == kSourceSelf) continue;
    }
    m_tree.m_bindings.PushBack(in);
  }
  return true;
}

namespace {
bool RunLoader(BehaviorTree& tree, StringView name, bool macro, const char* bytes, size_t size,
               BehaviorTreeLibrary& library) {
  BehaviorTreeLoader loader(tree, name, macro, library);
  return loader.Run(bytes, size);
}
}  // namespace

const BehaviorBlackboardEntry* BehaviorTree::FindEntry(u32 key) const {
  for (const BehaviorBlackboardEntry& e : m_entries)
    if (e.key == key) return &e;
  return nullptr;
}

const char* BehaviorTree::NameText() const { return NameTable::GetText(m_name); }

bool BehaviorTree::LoadFromBuffer(StringView name, bool macro, const char* bytes, size_t size,
                                  BehaviorTreeLibrary& library) {
  return RunLoader(*this, name, macro, bytes, size, library);
}

bool BehaviorTree::Load(StringView name, bool macro, BehaviorTreeLibrary& library) {
  if (!macro) {
    const CVar* quiet = CVar::Find(StringView("Client.SuppressBlameAssetSyncLoading"));
    if (!quiet || quiet->Int() == 0)
      CORE_LOG(LOG_WARNING, "Performance warning: behavior '%.*s' load synchronously", static_cast<int>(name.len),
               name.ptr);
  }
  char path[300];
  std::snprintf(path, sizeof(path), "gamedata/behaviors/%.*s.xml", static_cast<int>(name.len), name.ptr);
  u8* data = nullptr;
  u64 size = 0;
  const bool read = FileSystem::ReadWholeFile(StringView(path), &data, &size);
  const bool ok = RunLoader(*this, name, macro, read ? reinterpret_cast<const char*>(data) : nullptr,
                            read ? static_cast<size_t>(size) : 0, library);
  if (data) GlobalHeap::Free(data);
  return ok;
}
