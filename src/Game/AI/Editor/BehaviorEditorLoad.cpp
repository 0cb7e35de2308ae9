// Loading a behaviour file into a fresh editor document: every name resolved against the registries,
// the macro catalogue and the Lua catalogue, the canvas graph rebuilt with canvas ids, connectors
// spliced into the links they reroute. A node or proxy of a missing type is dropped, a connector to a
// missing node pin is removed and a pin that can't be found or set is skipped, each with a message;
// other faults fail the load. Every index the file gives is checked against what was loaded: one that
// points nowhere fails the load instead of reaching past a list.
//
// Steps: [open] [blackboard] [nodes] [proxies] [values] [properties] [connectors] [groups]
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/AI/Editor/BehaviorEditor.h"

namespace {

constexpr const char* kPrefix = "BehaviorEditor::LoadBehavior: ";
// More connectors than any document holds; a count above it is refused rather than allocated.
constexpr u32 kMaxConnectors = 0x10000;

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
  // Text past 767 characters is cut off by `vsnprintf`, so a long name from the file can shorten a
  // message but can't overrun the buffer.
  char text[768];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  CORE_LOG(LOG_ERROR, "%s%s", kPrefix, text);
}

const char* NameText(u32 id) {
  // Id 0 stands for "no name". Both that and an id without text come back as "", so the result can
  // go straight to a `%s`.
  const char* t = id ? NameTable::GetText(id) : "";
  return t ? t : "";
}

// Unsigned 32-bit decimal or "0x" hexadecimal; missing or empty 0.
u32 UIntOf(const char* t) {
  if (!t || !t[0]) return 0;
  // The base is fixed by the prefix, so "0x1F" reads 31 and "010" reads 10, not octal 8.
  const bool hex = t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  const unsigned long long v = std::strtoull(hex ? t + 2 : t, nullptr, hex ? 16 : 10);
  // Too large a number saturates instead of wrapping: "4294967296" would wrap to 0, a plausible
  // index, but becomes 0xFFFFFFFF and fails the range checks. "-1" also ends up as 0xFFFFFFFF,
  // because `strtoull` negates it in 64 bits first.
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(v);
}
u32 UIntAttr(XmlNode n, const char* name) { return UIntOf(n.GetAttribute(name)); }
bool FlagAttr(XmlNode n, const char* name) {
  // Only the first character counts, so "1", "true" and "Yes" are set while "on" is not. There is
  // no null test, so this relies on an absent attribute reading as an empty string.
  const char c = n.GetAttribute(name)[0];
  return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

// Up to two numbers separated by white space; a missing number, a word that doesn't begin like a
// number or one past the float range reads 0 (a canvas position is finite, and so is what is written).
void ReadPosition(const char* text, f32& x, f32& y, f32 defX, f32 defY) {
  // The defaults apply only when there is no text at all. Text of nothing but white space gives 0,
  // 0.
  if (!text || !text[0]) {
    x = defX;
    y = defY;
    return;
  }
  f32 out[2] = {0.0f, 0.0f};
  const char* p = text;
  for (f32& v : out) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (!*p) break;
    const char c = *p;
    // The first character is checked before `strtof` because that function also accepts words such
    // as "nan" and "inf".
    const bool numberLike = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    char* end = nullptr;
    v = numberLike ? std::strtof(p, &end) : 0.0f;
    // A sign or point without digits passes the first test but leaves `end` at `p`. The whole word
    // is then skipped, so "abc 7" reads 0, 7. In "12abc 7" the first number stops at "abc", which
    // becomes the second word, and the result is 12, 0.
    if (!numberLike || end == p) {
      while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
      v = 0.0f;
    } else {
      p = end;
      // Catches what gets past the first-character test: "1e50" overflows to infinity, and "-inf"
      // begins with a sign.
      if (!std::isfinite(v)) v = 0.0f;
    }
  }
  x = out[0];
  y = out[1];
}

const char* TemplateName(u8 type) { return BehaviorValueType::NameOf(type); }

}  // namespace

// Fills one document from one file, then is thrown away. The file refers to nodes by position, so
// the steps share a fixed layout of the document's node list: the fixed pair at 0 and 1, then one
// place for each Node element, then one for each Proxy element. Nothing may be inserted or erased
// in that list until the last step that uses a file index is done.
class BehaviorEditorLoader {
 public:
  // The name is copied into a `std::string` because it is later passed to `%s`, and a `StringView`
  // need not end in a zero.
  BehaviorEditorLoader(BehaviorEditor& doc, StringView name) : d(doc), m_name(name.ptr, name.len) {}
  bool Run(const char* bytes, size_t size);

 private:
  bool ReadBlackboard(XmlNode blackboard);
  bool ReadNodes(XmlNode nodes);
  bool ReadProxies(XmlNode proxies);
  bool ReadValues(XmlNode values);
  bool ReadProperties(XmlNode properties);
  bool ReadConnectors(XmlNode connectors);
  bool Splice();
  void ReadGroups(XmlNode groups);
  EditorNode& Placeholder(const char* name);
  // The node at a file index among flow nodes or proxies; null (reported) when the index points past them.
  EditorNode* FlowNode(u32 index);
  EditorNode* ProxyNode(u32 index);
  // The pin with that id on any node or connector, and its owner.
  EditorPin* NodePin(u64 id);
  EditorConnector* ConnectorOf(u64 pinId);

  BehaviorEditor& d;
  std::string m_name;
  bool m_macro = false;
  u32 m_flowCount = 0;  // Node elements read
  // Place of the first proxy in the node list, which equals 2 + `m_flowCount` once the nodes are
  // read.
  u32 m_proxyStart = 0;
  u32 m_proxyCount = 0;
  // Places in the node list of the elements whose type wasn't found. They ascend, since nodes are
  // only ever appended.
  std::vector<u32> m_placeholders;
  std::vector<u32> m_removedConnectors;  // list indexes, in marking order
  std::vector<u32> m_connectorFileIds;   // the file's id of each list index
  // Only the first connector of a chain has a pair here. The connectors after it are reached by
  // following links.
  std::vector<std::pair<u64, u64>> m_pairs;  // (source pin, connector input pin)
};

EditorNode* BehaviorEditorLoader::FlowNode(u32 index) {
  if (index >= m_flowCount) {
    Report("Node index %u points past the %u nodes.", index, m_flowCount);
    return nullptr;
  }
  // The fixed pair holds places 0 and 1, so file index 0 is place 2. The pointer goes stale as
  // soon as the node list grows.
  return &d.m_nodes[2 + index];
}

EditorNode* BehaviorEditorLoader::ProxyNode(u32 index) {
  if (index >= m_proxyCount) {
    Report("Proxy index %u points past the %u proxies.", index, m_proxyCount);
    return nullptr;
  }
  return &d.m_nodes[m_proxyStart + index];
}

EditorNode& BehaviorEditorLoader::Placeholder(const char* name) {
  // Stands in for an element whose type is unknown, so that the file indexes after it still fit.
  // Its flow pins keep id 0, it has no properties and its category stays `Fixed`, which is how the
  // later steps notice that there is nothing to link to.
  d.m_nodes.emplace_back();
  EditorNode& n = d.m_nodes.back();
  n.id = d.NextId();
  n.typeName = NameTable::Intern(StringView(name));
  m_placeholders.push_back(static_cast<u32>(d.m_nodes.size() - 1));
  return n;
}

EditorPin* BehaviorEditorLoader::NodePin(u64 id) {
  for (EditorNode& n : d.m_nodes)
    if (EditorPin* p = n.FindPin(id)) return p;
  return nullptr;
}

EditorConnector* BehaviorEditorLoader::ConnectorOf(u64 pinId) {
  for (EditorConnector& c : d.m_connectors)
    if (pinId && (c.input.id == pinId || c.output.id == pinId)) return &c;
  return nullptr;
}

// [open] -------------------------------------------------------------------------------------------

bool BehaviorEditor::LoadBehavior(StringView name) {
  char path[300];
  std::snprintf(path, sizeof(path), "%s%.*s.xml", kBehaviorFolder, static_cast<int>(name.len), name.ptr);
  u8* data = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(StringView(path), &data, &size)) {
    CORE_LOG(LOG_ERROR, "%sFailed to open: `%s`.", kPrefix, path);
    return false;
  }
  const bool ok = LoadBehaviorFromBuffer(name, reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  // The bytes go away here, so nothing in the document may keep pointing into them.
  GlobalHeap::Free(data);
  return ok;
}

bool BehaviorEditor::LoadBehaviorFromBuffer(StringView name, const char* bytes, size_t size) {
  BehaviorEditorLoader loader(*this, name);
  // A null buffer becomes an empty text of size 0, so the loader never receives a null pointer.
  return loader.Run(bytes ? bytes : "", bytes ? size : 0);
}

// The order of the steps matters. Entries must exist before values and properties look them up,
// nodes and proxies before anything refers to them by index, and the direct links before `Splice`
// searches for them. Any step that returns false leaves the document half filled.
bool BehaviorEditorLoader::Run(const char* bytes, size_t size) {
  d.m_loadFlags[0] = d.m_loadFlags[1] = 1;
  XmlDocument doc;
  if (!doc.LoadBuffer(bytes, size)) {
    Report("Failed to open: `%s%s.xml`.", BehaviorEditor::kBehaviorFolder, m_name.c_str());
    return false;
  }
  // Taken over the raw bytes, while `CalcDocumentHash` hashes the canonical text. A file laid out
  // differently from that text therefore doesn't compare as unmodified, even when its content is
  // the same.
  d.m_loadedHash = XXH3_64bits(bytes, size);
  XmlNode root = doc.Root().Child("Behavior");
  if (root) {
    d.m_kind = 0;
  } else {
    root = doc.Root().Child("BehaviorMacro");
    d.m_kind = 1;
    // 64 characters and the closing zero fill the 65 bytes exactly.
    if (root) std::snprintf(d.m_uiName, sizeof(d.m_uiName), "%.64s", root.GetAttribute("ui_name"));
  }
  m_macro = d.m_kind == 1;
  if (XmlNode c = root.Child("Comment")) d.m_comment.Assign(c.Text());
  if (!ReadBlackboard(root.Child("Blackboard"))) return false;
  XmlNode nodes = root.Child("Nodes");
  XmlNode proxies = root.Child("Proxies");
  // The declared count is capped by the elements really present, so a count of 1000000 over three
  // nodes reserves room for three. A count that is too low is harmless as well: the list then
  // grows while loading, which is why nodes are addressed by index across calls that may add one.
  d.m_nodes.reserve(2 + std::min<u32>(UIntAttr(nodes, "count"), nodes.CountChildrenNamed("Node")) +
                    std::min<u32>(UIntAttr(proxies, "count"), proxies.CountChildrenNamed("Proxy")));
  // The fixed pair has to get ids 1 to 4, a node id and then a pin id for each, because
  // `ReadConnectors` names their pins directly as 2 and 4.
  d.m_idCounter = 0;
  f32 ax, ay, bx, by;
  if (!m_macro) {
    ReadPosition(nodes.GetAttribute("root_pos"), ax, ay, 0.0f, 100.0f);
    ReadPosition(nodes.GetAttribute("init_pos"), bx, by, 0.0f, 0.0f);
    d.CreateFixedBehaviorNodes(ax, ay, bx, by);
  } else {
    ReadPosition(nodes.GetAttribute("input_pos"), ax, ay, 0.0f, 0.0f);
    ReadPosition(nodes.GetAttribute("output_pos"), bx, by, 300.0f, 0.0f);
    d.CreateFixedMacroNodes(ax, ay, bx, by);
  }
  // The next id handed out is 5, the first one after the fixed pair.
  d.m_idCounter = 4;
  if (!ReadNodes(nodes)) return false;
  if (!ReadProxies(proxies)) return false;
  if (!ReadValues(root.Child("Values"))) return false;
  if (!ReadProperties(root.Child("Properties"))) return false;
  if (!ReadConnectors(root.Child("Connectors"))) return false;
  if (!Splice()) return false;
  ReadGroups(root.Child("Groups"));
  // Erased from the highest place down, so the places still to be erased stay right: with 3 and 6,
  // erasing 3 first would move the other to 5. It waits until here because every earlier step
  // still finds nodes by their file index.
  for (size_t i = m_placeholders.size(); i-- > 0;) d.m_nodes.erase(d.m_nodes.begin() + m_placeholders[i]);
  // The name is set last, so a load that fails leaves the document without one.
  d.m_name.Assign(StringView(m_name.c_str()));
  d.m_nameId = NameTable::Intern(StringView(m_name.c_str()));
  return true;
}

// [blackboard] -------------------------------------------------------------------------------------

bool BehaviorEditorLoader::ReadBlackboard(XmlNode blackboard) {
  const char* controller = blackboard.GetAttribute("controller");
  if (controller[0]) {
    const BehaviorControllerRecord* r =
        BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kControllers).Find(StringView(controller));
    if (!r) {
      // The load goes on without a controller. A Value that names one of its properties will then
      // be looked up among the blackboard entries, and fails the load if no entry has that name.
      Report("Unknown controller: `%s`.", controller);
    } else if (r->create) {
      d.m_controller = r;
      // `create` runs first against a measure, which yields the size and the numbers the block's
      // `Init` needs, and then once for each of the two blocks.
      BehaviorMemoryMeasure m;
      r->create(m);
      // A controller above the size limit gets no blocks. Its data pointers stay null, which
      // `ReadValues` tests before it writes.
      for (u32 i = 0; i < 2 && m.size <= BehaviorMemoryBlock::kMaxSize; ++i) {
        d.m_controllerValues[i] = std::make_unique<BehaviorMemoryBlock>();
        d.m_controllerValues[i]->Init(static_cast<u32>(m.size), m.copies, m.destroys);
        d.m_controllerData[i] = r->create(*d.m_controllerValues[i]);
      }
    }
  }
  d.m_entries.reserve(std::min<u32>(UIntAttr(blackboard, "entry_count"), blackboard.CountChildrenNamed("Entry")));
  for (XmlNode e = blackboard.Child("Entry"); e; e = e.NextSibling("Entry")) {
    const u8 type = BehaviorValueType::Find(e.GetAttribute("type"));
    const BehaviorValueType* vt = BehaviorValueType::Get(type);
    if (!vt) {
      // Without a type there is nothing to keep its value in: the entry is left out.
      Report("Blackboard entry: `%s` has invalid type `%s`; skipped.", e.GetAttribute("key"), e.GetAttribute("type"));
      continue;
    }
    EditorBlackboardEntry entry;
    entry.name = NameTable::Intern(StringView(e.GetAttribute("key")));
    entry.comment.Assign(e.GetAttribute("comment"));
    entry.valueType = type;
    // The two kinds of file use different flags. A macro's entries say how they may be used from
    // outside, while a behaviour's entries carry read and write access. `ReadProperties` tests the
    // mutable flag for macros only.
    if (m_macro)
      entry.flags = (FlagAttr(e, "mutable") ? kEntryMutable : 0u) |
                    (FlagAttr(e, "reference_only") ? kEntryReferenceOnly : 0u) | (FlagAttr(e, "public") ? kEntryPublic : 0u);
    else
      entry.flags = (FlagAttr(e, "access_read") ? kEntryRead : 0u) | (FlagAttr(e, "access_write") ? kEntryWrite : 0u);
    entry.storage = std::make_unique<BehaviorMemoryBlock>();
    // `Value()` returns the start of the block as the address of the value, so each entry has a
    // block of its own, sized for a single value.
    entry.storage->Init(vt->Size(), 0, 0);
    vt->AllocateStorage(*entry.storage);
    d.m_entries.push_back(std::move(entry));
  }
  return true;
}

// [nodes] ------------------------------------------------------------------------------------------

bool BehaviorEditorLoader::ReadNodes(XmlNode nodes) {
  // Children are linked after all nodes are read, since a parent may name a child that comes later
  // in the file. The map also makes the order of link ids depend only on the file: ascending
  // parent id, then the order in which the children were listed.
  std::map<u32, std::vector<u32>> relations;  // filed under the element's id
  for (XmlNode el = nodes.Child("Node"); el; el = el.NextSibling("Node")) {
    // Counted before the type is looked up, so the count also covers placeholders and stays in
    // step with the node list.
    ++m_flowCount;
    const u32 k = UIntAttr(el, "id");
    const char* name = el.GetAttribute("name");
    const char* lua = el.GetAttribute("lua_node");
    const char* macro = el.GetAttribute("macro");
    const BehaviorControllerRecord* type = nullptr;
    const BehaviorLuaNode* luaNode = nullptr;
    const MacroDesc* desc = nullptr;
    u32 kind = 0;
    const char* written = name;
    // When an element has several of these attributes, `name` wins over `lua_node`, and that over
    // `macro`.
    if (name[0]) {
      // The template type is part of the lookup, because typed variants share one name.
      const u8 tmpl = BehaviorValueType::Find(el.GetAttribute("template"));
      type = BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kTaskNodes).Find(StringView(name), tmpl);
      if (!type) Report("Couldn't find node with name: `%s` and template type: `%s`.", name, TemplateName(tmpl));
      else kind = static_cast<u32>(type->type.kind);
    } else if (lua[0]) {
      written = lua;
      // A Lua condition of either sort counts as kind 2 and so may have one child. Other Lua nodes
      // are leaves.
      luaNode = d.FindLuaNode(StringView(lua));
      if (!luaNode) Report("Couldn't find lua-node with name: `%s`.", lua);
      else kind = luaNode->kind == BehaviorLuaNode::kCondition || luaNode->kind == BehaviorLuaNode::kConditionBackground ? 2 : 0;
    } else if (macro[0]) {
      written = macro;
      desc = d.FindMacroDesc(NameTable::Intern(StringView(macro)));
      if (!desc) Report("Couldn't find node with name: `%s`.", macro);
      else kind = static_cast<u32>(desc->nodeKind);
    } else {
      Report("Couldn't find attribute for storage type");
      return false;
    }
    if (!type && !luaNode && !desc) {
      Placeholder(written);
      continue;
    }
    // Kinds 0, 1 and 2 map to leaf, composite and decorator by adding 1. Kind 3 would come out as
    // 4, which is `Proxy`, and a proxy has no place in the flow.
    if (kind > 2) {
      Report("Invalid node type for node: `%s`.", written);
      return false;
    }
    const auto category = static_cast<EditorNodeCategory>(kind + 1);
    EditorNode& n = type ? d.CreateBuiltInNode(type, category)
                         : (luaNode ? d.CreateLuaNode(*luaNode, category) : d.CreateMacroNode(*desc, category));
    f32 x, y;
    ReadPosition(el.GetAttribute("pos"), x, y, 0.0f, 0.0f);
    BehaviorEditor::SetPosition(n.id, x, y);
    const u64 nodeOutput = n.output.id;
    const u32 index = static_cast<u32>(d.m_nodes.size() - 1);
    // Entry links; the node's address may move with every link (links live elsewhere, nodes don't).
    if (!m_macro) {
      // Place 0 is the init node and place 1 the root. A node flagged as both is linked from init
      // only.
      if (FlagAttr(el, "init")) d.CreateLink(d.m_nodes[0].output, d.m_nodes[index].input, -1);
      else if (FlagAttr(el, "root")) d.CreateLink(d.m_nodes[1].output, d.m_nodes[index].input, -1);
    } else {
      // Unlike init and root, both flags may apply to one node, as in a macro whose single node is
      // both its entry and its exit. A node without an output pin has output id 0 and gets no link
      // to the macro's output.
      if (FlagAttr(el, "input")) d.CreateLink(d.m_nodes[0].output, d.m_nodes[index].input, -1);
      if (FlagAttr(el, "output") && nodeOutput) d.CreateLink(d.m_nodes[index].output, d.m_nodes[1].input, -1);
    }
    if (kind == 1) {
      for (XmlNode c = el.Child("Child"); c; c = c.NextSibling("Child")) relations[k].push_back(UIntAttr(c, "id"));
    } else if (kind == 2) {
      if (el.HasAttribute("child")) {
        const u32 child = UIntAttr(el, "child");
        // 0xFFFFFFFF means no child, and "-1" in the file reads as that same value.
        if (child != 0xFFFFFFFFu) relations[k].push_back(child);
      }
    } else if (desc && el.HasAttribute("child")) {
      // Only a macro whose kind is leaf is refused for having a child. On other leaf nodes the
      // attribute is ignored.
      Report("Node `%s` can't has children", written);
      return false;
    }
  }
  for (const auto& [k, list] : relations) {
    // The key came from the element's `id` but is used here as a position, so ids in the file must
    // number the Node elements in order from 0.
    EditorNode* parent = FlowNode(k);
    if (!parent) return false;
    // With ids out of order the key can land on a leaf or a placeholder, which takes no children.
    if (parent->category != EditorNodeCategory::Composite && parent->category != EditorNodeCategory::Decorator) continue;
    for (u32 c : list) {
      if (!FlowNode(c)) return false;
      d.CreateLink(d.m_nodes[2 + k].output, d.m_nodes[2 + c].input, -1);
    }
  }
  return true;
}

// [proxies] ----------------------------------------------------------------------------------------

bool BehaviorEditorLoader::ReadProxies(XmlNode proxies) {
  // Taken once all flow nodes are in. From here on only proxies are appended, so a proxy's file
  // index plus this start is its place.
  m_proxyStart = static_cast<u32>(d.m_nodes.size());
  for (XmlNode el = proxies.Child("Proxy"); el; el = el.NextSibling("Proxy")) {
    ++m_proxyCount;
    const char* name = el.GetAttribute("name");
    const u8 tmpl = BehaviorValueType::Find(el.GetAttribute("template"));
    const BehaviorControllerRecord* type =
        BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kFunctionNodes).Find(StringView(name), tmpl);
    if (!type) {
      Report("Couldn't find proxy with name: `%s` and template type: `%s`.", name, TemplateName(tmpl));
      // The load continues. The placeholder's output id of 0 makes `ReadProperties` skip any
      // property fed from this proxy.
      Placeholder(name);
      continue;
    }
    EditorNode& n = d.CreateBuiltInNode(type, EditorNodeCategory::Proxy);
    f32 x, y;
    ReadPosition(el.GetAttribute("pos"), x, y, 0.0f, 0.0f);
    BehaviorEditor::SetPosition(n.id, x, y);
  }
  return true;
}

// [values] -----------------------------------------------------------------------------------------

bool BehaviorEditorLoader::ReadValues(XmlNode values) {
  for (XmlNode v = values.Child("Value"); v; v = v.NextSibling("Value")) {
    const char* text = v.GetAttribute("value");
    if (v.HasAttribute("blackboard")) {
      const char* key = v.GetAttribute("blackboard");
      // The controller's properties are searched first, so they hide a blackboard entry of the
      // same name.
      const BehaviorParameterEntry* property =
          d.m_controller && d.m_controller->entries ? d.m_controller->entries->Find(StringView(key)) : nullptr;
      if (property) {
        // The property's position in the controller's list is its bit in the mask: the third
        // property has bit 2 and adds 4. The mask has 32 bits, so a property beyond that can't be
        // recorded and is refused below.
        const u32 bit = static_cast<u32>(property - d.m_controller->entries->begin());
        const BehaviorValueType* vt = BehaviorValueType::Get(property->valueType);
        if (!vt || !vt->CanBeConstant() || bit >= 32 || !d.m_controllerData[0]) {
          Report("Couldn't set value for blackboard entry: `%s`.", key);
          continue;
        }
        // Values go into the first controller block only. The second keeps what `create` put
        // there.
        vt->Parse(static_cast<u8*>(d.m_controllerData[0]) + property->offset, text);
        d.m_controllerMask |= 1u << bit;
        continue;
      }
      const u32 id = NameTable::Intern(StringView(key));
      EditorBlackboardEntry* entry = nullptr;
      for (EditorBlackboardEntry& e : d.m_entries)
        if (e.name == id) {
          entry = &e;
          break;
        }
      if (!entry) {
        // An unknown entry fails the load, while a known entry that can't hold a value is only
        // reported and skipped.
        Report("Couldn't find blackboard entry: `%s`.", key);
        return false;
      }
      // An Entity has no text form: nothing to parse into.
      if (entry->valueType == kBehaviorEntity || (entry->flags & kEntryReferenceOnly)) {
        Report("Couldn't set value for blackboard entry: `%s`.", key);
        continue;
      }
      BehaviorValueType::Get(entry->valueType)->Parse(entry->Value(), text);
      continue;
    }
    // `node` wins when both attributes are present.
    const bool proxy = !v.HasAttribute("node") && v.HasAttribute("proxy");
    if (!v.HasAttribute("node") && !proxy) {
      Report("Input field is not specified.");
      return false;
    }
    const u32 index = UIntAttr(v, proxy ? "proxy" : "node");
    EditorNode* n = proxy ? ProxyNode(index) : FlowNode(index);
    if (!n) return false;
    const char* input = v.GetAttribute("input");
    const char* what = proxy ? "proxy" : "node";
    EditorPropertyPin* pin = n->FindProperty(StringView(input));
    if (!pin) {
      Report("Couldn't find %s[%s:%d] property: `%s`.", what, NameText(n->typeName), static_cast<int>(index), input);
      continue;
    }
    const BehaviorValueType* vt = BehaviorValueType::Get(pin->valueType);
    // Reference-only pins have no value address, and some types have no constant form. Either way
    // there is nowhere to parse the text into.
    if (!pin->value || !vt || !vt->CanBeConstant()) {
      Report("Couldn't set value for %s[%s:%d] property: `%s`.", what, NameText(n->typeName), static_cast<int>(index),
             input);
      continue;
    }
    vt->Parse(pin->value, text);
    // Properties are read after values, so a pin that also has a source changes from `Assigned` to
    // `Blackboard` or `Linked` there. The parsed value stays in the node's value block.
    pin->state = PinState::Assigned;
  }
  return true;
}

// [properties] -------------------------------------------------------------------------------------

bool BehaviorEditorLoader::ReadProperties(XmlNode properties) {
  for (XmlNode p = properties.Child("Property"); p; p = p.NextSibling("Property")) {
    const char* input = p.GetAttribute("to_input");
    EditorNode* target = nullptr;
    u32 targetIndex = 0;
    if (p.HasAttribute("to_node")) {
      targetIndex = UIntAttr(p, "to_node");
      target = FlowNode(targetIndex);
    } else if (p.HasAttribute("to_proxy")) {
      targetIndex = UIntAttr(p, "to_proxy");
      target = ProxyNode(targetIndex);
    } else {
      Report("Input field is not specified.");
      return false;
    }
    if (!target) return false;
    const u64 targetId = target->id;
    EditorPropertyPin* pin = target->FindProperty(StringView(input));
    if (!pin) {
      Report("Couldn't find input field `%s` in node: `%s[%d]`.", input, NameText(target->typeName),
             static_cast<int>(targetIndex));
    } else if (target->source == NodeSource::Macro && !(pin->flags & kEditorPinPublic)) {
      Report("Couldn't use the private field `%s` as an input in node: `%s[%d]`.", input, NameText(target->typeName),
             static_cast<int>(targetIndex));
      // A private pin is handled like one that wasn't found, but the rest of the element is still
      // read, so a bad source is reported and a bad proxy index still fails the load.
      pin = nullptr;
    }
    const u64 pinId = pin ? pin->id : 0;
    if (p.HasAttribute("from_blackboard")) {
      const char* source = p.GetAttribute("from_blackboard");
      bool sourceMutable = false;
      // "self" needs no entry behind it. It never counts as mutable, so binding it to a mutable
      // pin gives the message below.
      if (std::strcmp(source, "self") != 0) {
        const bool controller =
            d.m_controller && d.m_controller->entries && d.m_controller->entries->Find(StringView(source));
        const EditorBlackboardEntry* entry = nullptr;
        const u32 id = NameTable::Intern(StringView(source));
        for (const EditorBlackboardEntry& e : d.m_entries)
          if (e.name == id) {
            entry = &e;
            break;
          }
        // Controller properties count as mutable. So do all entries of a behaviour, whatever their
        // access flags; an entry of a macro does only with its mutable flag.
        if (controller) sourceMutable = true;
        else if (entry) sourceMutable = !m_macro || (entry->flags & kEntryMutable);
        else Report("Couldn't find blackboard entry: `%s`.", source);
        if (!controller && !entry && !source[0]) source = "none";
      }
      if (!pin) continue;
      // This only warns. The pin is bound either way, even to a source name that wasn't found.
      if ((pin->flags & kEditorPinMutable) && !sourceMutable)
        Report("node `%s` destination pin `%s` is mutable, but source blackboard entry `%s` is not. Behavior: `%s`",
               target->category == EditorNodeCategory::Proxy ? NameText(target->typeName) : target->title.c_str(), input,
               source, m_name.c_str());
      pin->boundEntry = NameTable::Intern(StringView(source));
      pin->state = PinState::Blackboard;
    } else if (p.HasAttribute("from_proxy_output")) {
      EditorNode* from = ProxyNode(UIntAttr(p, "from_proxy_output"));
      if (!from) return false;
      // A dropped proxy has no output to link from.
      if (!pin || !from->output.id) continue;
      const u64 outputId = from->output.id;
      // The pin records its source as well as getting a link, so the link and the pin's state have
      // to be changed together.
      pin->sourcePin = outputId;
      pin->state = PinState::Linked;
      // The owner is searched again by canvas id and its pin by pin id, so the link doesn't depend
      // on pointers taken before.
      EditorNode* owner = nullptr;
      for (EditorNode& n : d.m_nodes)
        if (n.id == targetId) owner = &n;
      d.CreateLink(*NodePin(outputId), *owner->FindPin(pinId), -1);
    } else {
      Report("output field is not specified.");
      return false;
    }
  }
  return true;
}

// [connectors] -------------------------------------------------------------------------------------

bool BehaviorEditorLoader::ReadConnectors(XmlNode connectors) {
  if (!connectors) return true;
  const u32 count = UIntAttr(connectors, "count");
  // Only as many connectors as the elements can name are made: the count alone sizes nothing.
  u32 needed = 0;
  for (XmlNode c = connectors.Child("Connector"); c; c = c.NextSibling("Connector")) {
    const u32 id = UIntAttr(c, "id");
    // With count 5 and ids 0 and 2, three connectors are made. Id 1 gets one too, although no
    // element describes it, so that a file id is also the list index. The test against `count`
    // also keeps `id + 1` from overflowing.
    if (id < count) needed = std::max(needed, id + 1);
    if (c.HasAttribute("to_connector")) {
      const u32 to = UIntAttr(c, "to_connector");
      if (to < count) needed = std::max(needed, to + 1);
    }
  }
  if (needed > kMaxConnectors) {
    Report("Invalid connector count: %u.", count);
    return false;
  }
  for (u32 i = 0; i < needed; ++i) {
    EditorConnector c;
    // Each connector takes three ids in a row: itself, its input pin, its output pin. With the
    // counter at 40 they are 41, 42 and 43.
    c.id = d.NextId();
    c.input.id = d.NextId();
    c.input.nodeId = c.id;
    c.output.id = d.NextId();
    c.output.nodeId = c.id;
    c.output.direction = 1;
    d.m_connectors.push_back(c);
    m_connectorFileIds.push_back(i);
  }
  for (XmlNode el = connectors.Child("Connector"); el; el = el.NextSibling("Connector")) {
    const u32 k = UIntAttr(el, "id");
    // Every id below `count` was allowed for when the list was sized, so passing this test also
    // makes the index into the connector list good.
    if (k >= count) {
      Report("Invalid connector id: %d.", static_cast<int>(k));
      return false;
    }
    f32 x, y;
    ReadPosition(el.GetAttribute("pos"), x, y, 0.0f, 0.0f);
    BehaviorEditor::SetPosition(d.m_connectors[k].id, x, y);
    u64 source = 0;
    bool chained = false;
    if (el.HasAttribute("from_node")) {
      EditorNode* n = FlowNode(UIntAttr(el, "from_node"));
      if (!n) return false;
      source = n->output.id;
    } else if (el.HasAttribute("from_proxy")) {
      EditorNode* n = ProxyNode(UIntAttr(el, "from_proxy"));
      if (!n) return false;
      source = n->output.id;
    } else if (el.HasAttribute("from_connector")) {
      // The value isn't read. The link into this connector is made by the earlier connector's
      // `to_connector`.
      chained = true;
    } else if (!m_macro && FlagAttr(el, "from_root")) {
      // Ids 1 to 4 belong to the fixed pair: init is node 1 with pin 2, root is node 3 with pin 4.
      source = 4;
    } else if (!m_macro && FlagAttr(el, "from_init")) {
      source = 2;
    } else if (m_macro && FlagAttr(el, "from_input")) {
      source = 2;
    } else {
      Report("Couldn't find connector input pin.");
      return false;
    }
    u64 destination = 0;
    bool remove = false;
    const char* input = el.GetAttribute("to_input");
    if (el.HasAttribute("to_node")) {
      const u32 n = UIntAttr(el, "to_node");
      EditorNode* node = FlowNode(n);
      if (!node) return false;
      if (el.HasAttribute("to_input")) {
        EditorPropertyPin* pin = node->FindProperty(StringView(input));
        if (!pin) {
          Report("Couldn't find input field `%s` in node: `%s[%d]`.", input, NameText(node->typeName), static_cast<int>(n));
          // A missing pin on a flow node costs only the connector, whereas a missing pin on a
          // proxy fails the load further down.
          remove = true;
        } else {
          destination = pin->id;
        }
      } else {
        destination = node->input.id;
      }
    } else if (el.HasAttribute("to_proxy")) {
      const u32 n = UIntAttr(el, "to_proxy");
      if (!el.HasAttribute("to_input")) {
        Report("Couldn't find connector output pin.");
        return false;
      }
      EditorNode* node = ProxyNode(n);
      if (!node) return false;
      EditorPropertyPin* pin = node->FindProperty(StringView(input));
      if (!pin) {
        Report("Couldn't find input field `%s` in proxy: `%s[%d]`.", input, NameText(node->typeName), static_cast<int>(n));
        return false;
      }
      destination = pin->id;
    } else if (el.HasAttribute("to_connector")) {
      const u32 j = UIntAttr(el, "to_connector");
      if (j >= d.m_connectors.size()) {
        Report("Invalid connector id: %d.", static_cast<int>(j));
        return false;
      }
      destination = d.m_connectors[j].input.id;
    } else if (m_macro && FlagAttr(el, "to_output")) {
      // In a macro, pin 4 is the input pin of the output node.
      destination = 4;
    } else {
      Report("Couldn't find connector output pin.");
      return false;
    }
    // The destination is also 0 when the target has no input pin, as with a placeholder. Leaving
    // here means that this element adds neither a pair nor a link.
    if (remove || !destination) {
      m_removedConnectors.push_back(k);
      continue;
    }
    EditorConnector& c = d.m_connectors[k];
    // The source is 0 when the node or proxy was dropped. There is then no direct link to reroute,
    // so the connector gets no pair.
    if (!chained && source) m_pairs.emplace_back(source, c.input.id);
    // Built by hand, so its origin fields stay 0 until `Splice` copies them from the link being
    // rerouted.
    EditorLink l;
    l.id = d.NextId();
    l.start = c.output.id;
    l.end = destination;
    l.tag = -1;
    d.m_links.push_back(l);
    c.input.linkCount = c.output.linkCount = 1;
  }
  return true;
}

// The file lists a rerouted link twice, once directly and once as a chain of connectors; this
// joins the two. Say a direct link runs from pin 6 to pin 9, and a connector with input 21 and
// output 22 links 22 to 9. Afterwards the direct link runs from 6 to 21, and the connector's link
// keeps 22 to 9 but carries the origin 6 and 9.
bool BehaviorEditorLoader::Splice() {
  // Reported last marked first; removed by identity, highest place first, so that no removal shifts
  // a connector still to be removed.
  std::vector<u32> marked;
  for (size_t i = m_removedConnectors.size(); i-- > 0;) {
    const u32 k = m_removedConnectors[i];
    // Two elements with the same id can mark one connector twice. Erasing its place twice would
    // take out a neighbour.
    if (std::find(marked.begin(), marked.end(), k) != marked.end()) continue;
    marked.push_back(k);
    Report("Removed connector with id '%d'.", static_cast<int>(m_connectorFileIds[k]));
  }
  std::sort(marked.begin(), marked.end());
  for (size_t i = marked.size(); i-- > 0;) d.m_connectors.erase(d.m_connectors.begin() + marked[i]);
  for (const auto& [source, input] : m_pairs) {
    // Looked up by pin id, since the erasing above may have shifted list places. From here on
    // neither connectors nor links are added or removed, so pointers and link indexes hold until
    // the end.
    EditorConnector* x = ConnectorOf(input);
    if (!x || x->input.id != input) {
      Report("Couldn't find connector source connector.");
      return false;
    }
    std::vector<std::pair<EditorConnector*, size_t>> walked;
    EditorPin* end = nullptr;
    // Each hop leaves one connector: a chain longer than the connectors runs in a circle.
    for (size_t hop = 0; hop <= d.m_connectors.size(); ++hop) {
      size_t link = d.m_links.size();
      for (size_t i = 0; i < d.m_links.size(); ++i)
        if (d.m_links[i].start == x->output.id) {
          link = i;
          break;
        }
      if (link == d.m_links.size()) break;
      // Each connector is kept with the index of its outgoing link, because what they must be
      // given is known only once the end of the chain is found.
      walked.emplace_back(x, link);
      const u64 at = d.m_links[link].end;
      // Reaching a pin of a node ends the chain. Otherwise the pin has to belong to the next
      // connector.
      if ((end = NodePin(at))) break;
      x = ConnectorOf(at);
      if (!x) break;
    }
    // Covers a circle as well as a chain whose last connector has no outgoing link.
    if (!end) {
      Report("Couldn't find link between connectors.");
      return false;
    }
    EditorLink* original = nullptr;
    // Matched by origin and not by the current ends, since splicing moves a link's end but leaves
    // its origin alone. This relies on `CreateLink` storing both pins as the origin.
    for (EditorLink& l : d.m_links)
      if (l.originStart == source && l.originEnd == end->id) {
        original = &l;
        break;
      }
    if (!original) {
      Report("Couldn't find original link between nodes for connector.");
      return false;
    }
    // Only the end moves. The start stays at the source pin, so the path now runs from there
    // through the connectors to the old end.
    original->end = input;
    for (auto& [connector, link] : walked) {
      // Every link of the chain takes on the origin and tag of the rerouted link, so any one piece
      // tells which two node pins the whole path joins.
      connector->chainPinKind = end->PinKind();
      d.m_links[link].originStart = original->originStart;
      d.m_links[link].originEnd = original->originEnd;
      d.m_links[link].tag = original->tag;
    }
  }
  return true;
}

// [groups] -----------------------------------------------------------------------------------------

void BehaviorEditorLoader::ReadGroups(XmlNode groups) {
  // Groups are read last and can't fail the load, as nothing refers to them by index. A missing
  // name becomes "Group", and a missing colour or size reads 0.
  for (XmlNode el = groups.Child("Group"); el; el = el.NextSibling("Group")) {
    EditorGroup g;
    g.id = d.NextId();
    const char* name = el.GetAttribute("name");
    g.name.Assign(name[0] ? name : "Group");
    g.comment.Assign(el.GetAttribute("comment"));
    g.color = UIntAttr(el, "color");
    ReadPosition(el.GetAttribute("size"), g.width, g.height, 0.0f, 0.0f);
    f32 x, y;
    ReadPosition(el.GetAttribute("pos"), x, y, 0.0f, 0.0f);
    BehaviorEditor::SetPosition(g.id, x, y);
    d.m_groups.push_back(std::move(g));
  }
}
