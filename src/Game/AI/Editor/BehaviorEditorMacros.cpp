// The macro catalogue (one descriptor per macro file, loaded sub-macros first, reference cycles
// refused through the process-wide loading stack) and the hashes that tell whether a document or its
// files changed: file content hashes, macro and behaviour hashes formed as the runtime forms a tree's
// content hash, and the hash of the document's canonical text.
#include <xxhash.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/AI/Editor/BehaviorEditor.h"

namespace {

// Loads macro files into descriptors and derives the hashes used to detect changes. A load goes
// through the name lookup or a caller's buffer into LoadMacroDesc, which calls back into the
// lookup for each macro node, so nested macros are finished and appended before the one that uses
// them. The loading stack is shared by all these calls and is what stops a cycle. A macro's hash
// covers its own file and, through the nested hashes, the files below it; the behaviour hash is
// built in the same way from a freshly reloaded catalogue.
const char* NameText(u32 id) {
  const char* t = id ? NameTable::GetText(id) : "";
  return t ? t : "";
}

// The node's type attribute as every reader of the format resolves it: the first non-empty of
// `name`, `lua_node`, `macro`. 0 none, 1 name, 2 lua_node, 3 macro.
u32 NodeTypeAttribute(XmlNode node, const char*& text) {
  static const char* const kAttrs[] = {"name", "lua_node", "macro"};
  // The order decides when several attributes are present: a node with an empty `name` and a
  // filled `macro` is a macro, but a filled `name` beats both others.
  for (u32 i = 0; i < 3; ++i) {
    text = node.GetAttribute(kAttrs[i]);
    if (text && text[0]) return i + 1;
  }
  text = "";
  return 0;
}

// A 32-bit integer in decimal or "0x" hexadecimal, clamped to the 32-bit range; 0 when missing.
i32 ClampedInt(const char* text) {
  if (!text || !text[0]) return 0;
  const char* p = text;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // The base is chosen explicitly so that a leading zero doesn't mean octal: "010" is 10, "-0x10"
  // is -16, and "5000000000" clamps to 2147483647.
  const int base = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? 16 : 10;
  const long long v = std::strtoll(p, nullptr, base);
  const long long s = negative ? -v : v;
  return static_cast<i32>(std::clamp<long long>(s, INT_MIN, INT_MAX));
}

// Collects the saved XML in memory so it can be hashed without touching a file; Save may deliver
// it in several pieces, which are appended in order.
struct MemoryWriter final : IXmlWriter {
  void Write(const void* data, size_t length) override { bytes.append(static_cast<const char*>(data), length); }
  std::string bytes;
};

// The file's bytes; false when it can't be read.
bool ReadFile(StringView path, std::string& out) {
  u8* data = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(path, &data, &size)) return false;
  out.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  GlobalHeap::Free(data);
  return true;
}

FilePath MacroPath(StringView name) {
  FilePath path = PathJoin(StringView(BehaviorEditor::kBehaviorFolder), name);
  path.SetExtension(StringView(".xml"));
  return path;
}

// Pops the name on every way out of a load.
struct StackGuard {
  ~StackGuard() { BehaviorEditor::LoadingStack().pop_back(); }
};

}  // namespace

// [descriptors] ------------------------------------------------------------------------------------

const MacroDesc* BehaviorEditor::FindMacroDesc(u32 nameId) const {
  // The result points into m_macros, so it holds only until the next macro is appended or the list
  // is cleared.
  for (const MacroDesc& d : m_macros)
    if (d.name == nameId) return &d;
  return nullptr;
}

const MacroDesc* BehaviorEditor::FindOrLoadMacroDesc(StringView name) {
  const u32 id = NameTable::Intern(name);
  const FilePath path = MacroPath(name);
  // A name still being loaded skips both the lookup and the file read; it goes on without bytes so
  // that LoadMacroDesc reports the cycle before it looks at them.
  const bool loading = std::find(LoadingStack().begin(), LoadingStack().end(), id) != LoadingStack().end();
  if (!loading)
    if (const MacroDesc* d = FindMacroDesc(id)) return d;
  std::string bytes;
  const bool read = !loading && ReadFile(path.View(), bytes);
  return LoadMacroDesc(id, path.c_str(), read ? bytes.data() : nullptr, read ? bytes.size() : 0);
}

// Loads a macro from text the caller already has. The path serves only for messages, and a name
// that already has a descriptor gets that one back without the buffer being parsed.
const MacroDesc* BehaviorEditor::LoadMacroDescFromBuffer(StringView name, const char* bytes, size_t size) {
  const FilePath path = MacroPath(name);
  return LoadMacroDesc(NameTable::Intern(name), path.c_str(), bytes ? bytes : "", bytes ? size : 0);
}

// Builds one descriptor in a local and appends it only when everything has succeeded. A failure
// returns null and adds nothing for this macro, though nested macros loaded on the way stay, and a
// later call tries again.
const MacroDesc* BehaviorEditor::LoadMacroDesc(u32 nameId, const char* path, const char* bytes, size_t size) {
  std::vector<u32>& stack = LoadingStack();
  if (std::find(stack.begin(), stack.end(), nameId) != stack.end()) {
    CORE_LOG(LOG_ERROR, "BehaviorEditor::FindOrLoadMacroDesc: Reference cycle detected for `%s`.", NameText(nameId));
    for (u32 s : stack) CORE_LOG(LOG_ERROR, "%s", NameText(s));
    return nullptr;
  }
  stack.push_back(nameId);
  // Must come after the push, and after the cycle return above, which has pushed nothing to pop.
  StackGuard guard;
  if (const MacroDesc* d = FindMacroDesc(nameId)) return d;
  XmlDocument doc;
  if (!bytes || !doc.LoadBuffer(bytes, size)) {
    CORE_LOG(LOG_ERROR, "BehaviorEditor::FindOrLoadMacroDesc: Failed to open: `%s`.", path);
    return nullptr;
  }
  XXH3_state_t* hash = XXH3_createState();
  struct HashGuard {
    XXH3_state_t* s;
    ~HashGuard() { XXH3_freeState(s); }
  } hashGuard{hash};
  XXH3_64bits_reset(hash);
  // The file enters as its 8-byte hash rather than as raw bytes, the same form in which nested
  // macros are added, so the digest is over a plain sequence of 64-bit values.
  const u64 fileHash = XXH3_64bits(bytes, size);
  XXH3_64bits_update(hash, &fileHash, 8);

  XmlNode root = doc.Root().Child("BehaviorMacro");
  // No message here: ReloadMacros passes every file of the folder tree, and those with another
  // root element are simply not macros.
  if (!root) return nullptr;
  XmlNode blackboard = root.Child("Blackboard");
  if (!blackboard) return nullptr;
  MacroDesc d;
  d.name = nameId;
  d.displayName.Assign(root.HasAttribute("ui_name") ? root.GetAttribute("ui_name") : NameText(nameId));
  if (XmlNode c = root.Child("Comment")) d.comment.Assign(c.Text());
  const char* controller = blackboard.GetAttribute("controller");
  if (controller && controller[0]) {
    const BehaviorControllerRecord* r =
        BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kControllers).Find(StringView(controller));
    if (!r) {
      CORE_LOG(LOG_ERROR, "BehaviorEditor::FindOrLoadMacroDesc: Has no controller `%s` for macro `%s`.", controller, path);
      return nullptr;
    }
    d.controllerTypeId = r->type.id;
    d.hasController = true;
  }
  // Storage is laid out in two passes: this one measures and records offsets, and the second
  // allocates in a real block of the measured size.
  BehaviorMemoryMeasure measure;
  for (XmlNode e = blackboard.Child("Entry"); e; e = e.NextSibling("Entry")) {
    const u8 type = BehaviorValueType::Find(e.GetAttribute("type"));
    const BehaviorValueType* vt = BehaviorValueType::Get(type);
    if (!vt) {
      CORE_LOG(LOG_ERROR, "BehaviorEditor::FindOrLoadMacroDesc: Blackboard entry: `%s` in behavior macro `%s` has invalid type.",
               e.GetAttribute("key"), path);
      return nullptr;
    }
    MacroDescEntry entry;
    entry.name = NameTable::Intern(StringView(e.GetAttribute("key")));
    entry.valueType = type;
    // Only the presence of a flag counts.
    entry.flags = (e.HasAttribute("mutable") ? kEditorPinMutable : 0u) |
                  (e.HasAttribute("reference_only") ? kEditorPinReferenceOnly : 0u) |
                  (e.HasAttribute("public") ? kEditorPinPublic : 0u);
    if (!(entry.flags & kEditorPinReferenceOnly)) {
      // The offset is taken before the value's storage is added to the measure, and the size limit
      // is checked before the offset is narrowed to 16 bits.
      const u64 at = measure.Next(vt->Alignment());
      vt->AllocateStorage(measure);
      if (measure.size > BehaviorMemoryBlock::kMaxSize) {
        CORE_LOG(LOG_ERROR, "BehaviorEditor::FindOrLoadMacroDesc: Macro `%s` has invalid format.", path);
        return nullptr;
      }
      entry.offset = static_cast<u16>(at);
    }
    d.entries.push_back(entry);
  }
  if (measure.size) {
    d.defaults = std::make_unique<BehaviorMemoryBlock>();
    d.defaults->Init(static_cast<u32>(measure.size), measure.copies, measure.destroys);
    // Must visit the same entries in the same order as the measuring pass, or the recorded offsets
    // would not match the block.
    for (const MacroDescEntry& e : d.entries)
      if (!(e.flags & kEditorPinReferenceOnly)) BehaviorValueType::Get(e.valueType)->AllocateStorage(*d.defaults);
  }
  d.defaultsSize = static_cast<u32>(measure.size);

  for (XmlNode v = root.Child("Values").Child("Value"); v; v = v.NextSibling("Value")) {
    const char* key = v.GetAttribute("blackboard");
    if (!key || !key[0]) continue;
    const MacroDescEntry* found = nullptr;
    for (const MacroDescEntry& e : d.entries)
      if (std::strcmp(NameText(e.name), key) == 0) {
        found = &e;
        break;
      }
    if (!found) {
      CORE_LOG(LOG_ERROR, "BehaviorEditor::FindOrLoadMacroDesc: Unknown value `%s` in behavior macro `%s`.", key, path);
      // An unknown key refuses the whole macro, while a known entry that can't hold a value is
      // only skipped.
      return nullptr;
    }
    // Neither a reference-only entry (no storage) nor an Entity (no text form) takes a value.
    if ((found->flags & kEditorPinReferenceOnly) || found->valueType == kBehaviorEntity || !d.defaults) {
      CORE_LOG(LOG_ERROR, "BehaviorEditor::FindOrLoadMacroDesc: Value `%s` in behavior macro `%s` has no storage; ignored.",
               key, path);
      continue;
    }
    BehaviorValueType::Get(found->valueType)->Parse(d.defaults->Data() + found->offset, v.GetAttribute("value"));
  }

  // Counts node ids as if nested macros were expanded in place, so the input's index is a position
  // in the expanded list.
  i32 count = 0;
  bool hasInput = false, hasOutput = false;
  for (XmlNode n = root.Child("Nodes").Child("Node"); n; n = n.NextSibling("Node")) {
    const bool isInput = n.HasAttribute("input");
    hasInput = hasInput || isInput;
    hasOutput = hasOutput || n.HasAttribute("output");
    const char* type = nullptr;
    const u32 kind = NodeTypeAttribute(n, type);
    if (kind == 1 || kind == 2) {
      if (isInput) d.inputIndex = static_cast<i16>(count);
      count += 1;
    } else if (kind == 3) {
      // This may append to m_macros and move its elements, so the result is used up within this
      // iteration and not kept.
      const MacroDesc* sub = FindOrLoadMacroDesc(StringView(type));
      if (!sub) return nullptr;
      XXH3_64bits_update(hash, &sub->hash, 8);
      d.referencedMacros.push_back(sub->name);
      // The list is transitive and keeps repeats: a macro using B, where B uses C, gets B, C, and
      // using B twice gives B, C, B, C.
      d.referencedMacros.insert(d.referencedMacros.end(), sub->referencedMacros.begin(), sub->referencedMacros.end());
      // With two plain nodes before it and a nested input index of 1, the input becomes 3. If
      // several nodes are marked as input, the last one wins.
      if (isInput) d.inputIndex = static_cast<i16>(count + sub->inputIndex);
      count += sub->nodeCount;
    } else {
      CORE_LOG(LOG_ERROR, "BehaviorEditor::FindOrLoadMacroDesc: Macro `%s` has invalid format.", path);
      return nullptr;
    }
  }
  if (!hasInput) {
    CORE_LOG(LOG_ERROR, "BehaviorEditor::FindOrLoadMacroDesc: Macro `%s` doesn't have an input.", path);
    return nullptr;
  }
  // Summed in 64 bits because the proxy count can be any 32-bit value: 3 nodes and a count of "2"
  // give 5, and an extreme count reaches the range check without overflowing.
  const i64 total = static_cast<i64>(count) + ClampedInt(root.Child("Proxies").GetAttribute("count"));
  // The count is kept in 16 bits and a macro node takes at least its input's id: a count outside that
  // would number the nodes after it wrongly.
  if (total < 1 || total > INT16_MAX) {
    CORE_LOG(LOG_ERROR, "BehaviorEditor::FindOrLoadMacroDesc: Macro `%s` has an invalid node count %lld.", path,
             static_cast<long long>(total));
    return nullptr;
  }
  d.nodeCount = static_cast<i16>(total);
  d.hash = XXH3_64bits_digest(hash);
  // A macro with an output node can take a child and becomes a decorator; without one it is a
  // leaf.
  d.nodeKind = hasOutput ? BehaviorNodeKind::Decorator : BehaviorNodeKind::Leaf;
  m_macros.push_back(std::move(d));
  // A descriptor added after the catalogue was built moves the others: the index follows.
  if (!m_macroIndex.empty()) RebuildMacroIndex();
  return &m_macros.back();
}

void BehaviorEditor::ReloadMacros() {
  m_macros.clear();
  // Emptying the index first also keeps LoadMacroDesc from rebuilding it after each macro during
  // the walk; it is built once at the end. Descriptor pointers obtained before this call become
  // invalid.
  m_macroIndex.clear();
  BuildBehaviorFileTree(m_fileTree, StringView(kBehaviorFolder));
  struct Walk {
    BehaviorEditor& editor;
    void Folder(const BehaviorFileFolder& f) {
      for (const FilePath& file : f.files) editor.FindOrLoadMacroDesc(file.View());
      for (const BehaviorFileFolder& sub : f.folders) Folder(sub);
    }
  } walk{*this};
  walk.Folder(m_fileTree);
  RebuildMacroIndex();
}

void BehaviorEditor::RebuildMacroIndex() {
  m_macroIndex.clear();
  for (const MacroDesc& d : m_macros) m_macroIndex.push_back(&d);
  // Ordered by the name's text, since the ids say nothing about alphabetical order.
  std::sort(m_macroIndex.begin(), m_macroIndex.end(),
            [](const MacroDesc* a, const MacroDesc* b) { return std::strcmp(NameText(a->name), NameText(b->name)) < 0; });
}

// [hashes] -----------------------------------------------------------------------------------------

u64 BehaviorEditor::FileContentHash(StringView path) {
  std::string bytes;
  // A file that can't be read hashes the same as an empty one, so the result alone doesn't tell
  // them apart.
  if (!ReadFile(path, bytes)) return XXH3_64bits(nullptr, 0);
  return XXH3_64bits(bytes.data(), bytes.size());
}

bool BehaviorEditor::CalcBehaviorHash(StringView name, u64& out) {
  const FilePath path = MacroPath(name);
  std::string bytes;
  XmlDocument doc;
  if (!ReadFile(path.View(), bytes) || !doc.LoadBuffer(bytes.data(), bytes.size())) {
    CORE_LOG(LOG_ERROR, "BehaviorEditor::CalcBehaviorHash: Failed to open: `%s`.", path.c_str());
    return false;
  }
  std::vector<u64> hashes{XXH3_64bits(bytes.data(), bytes.size())};
  // Nested files may have changed since the catalogue was built, so it is rebuilt before its
  // hashes are used. This happens even when the hash then fails, and callers must drop their
  // descriptor pointers.
  ReloadMacros();
  XmlNode root = doc.Root().Child("Behavior");
  if (!root) root = doc.Root().Child("BehaviorMacro");
  for (XmlNode n = root.Child("Nodes").Child("Node"); n; n = n.NextSibling("Node")) {
    const char* macro = nullptr;
    if (NodeTypeAttribute(n, macro) != 3) continue;
    const MacroDesc* found = nullptr;
    for (const MacroDesc& d : m_macros)
      if (std::strcmp(NameText(d.name), macro) == 0) {
        found = &d;
        break;
      }
    if (!found) {
      CORE_LOG(LOG_ERROR, "BehaviorEditor::CalcBehaviorHash: Couldn't find node with name: `%s`.", macro);
      return false;
    }
    // Only direct macros are added, in node order and once per use, since each hash already
    // includes the macros below it.
    hashes.push_back(found->hash);
  }
  // Hashing the array in one go equals the incremental updates in LoadMacroDesc: a file with two
  // macro nodes hashes 24 bytes.
  out = XXH3_64bits(hashes.data(), hashes.size() * sizeof(u64));
  return true;
}

// Serializes the document exactly as Write forms it, so the indent and format flags are part of
// the hash and changing them changes every result. The current canvas is null afterwards, not the
// one that was set before.
u64 BehaviorEditor::CalcDocumentHash() const {
  NodeCanvas::SetCurrentEditor(m_canvas);
  XmlDocument xml;
  Write(xml);
  MemoryWriter writer;
  xml.Save(writer, "  ", kXmlFormatIndent);
  NodeCanvas::SetCurrentEditor(nullptr);
  return XXH3_64bits(writer.bytes.data(), writer.bytes.size());
}

bool BehaviorEditor::IsUnmodified() const {
  // An unnamed document with at most two nodes and no entries or groups counts as unmodified
  // whatever its hash; the document is serialized only when this test fails.
  const bool pristine = m_nameId == 0 && m_nodes.size() <= 2 && m_entries.empty() && m_groups.empty();
  return pristine || m_loadedHash == CalcDocumentHash();
}
