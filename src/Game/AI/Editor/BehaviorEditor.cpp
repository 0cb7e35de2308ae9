// The document's set-up and teardown, the behaviour file tree, the node palette, the node and link
// factories and the live-debug numbering.
//
// Sections: [set-up] [file tree] [palette] [factories] [live debugging]
#include "Game/AI/Editor/BehaviorEditor.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Game/AI/BehaviorTree.h"

namespace {
// Numbers the documents in order of construction; a number is not given back when a document
// closes.
u32 g_documentCounter = 0;

// Id 0 means no name and gives an empty view, so callers can compare the result without a null
// test.
StringView TextOf(u32 nameId) {
  const char* t = nameId ? NameTable::GetText(nameId) : "";
  return StringView(t ? t : "");
}

// Byte order as unsigned characters, a prefix first; a missing name before every non-empty one and
// equal to an empty one.
int CompareNames(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  const int c = std::strcmp(a, b);  // strcmp compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
bool SameName(const char* a, const char* b) { return CompareNames(a, b) == 0; }
// The 9 is the length of the prefix. FindPaletteGroup repeats this test on the node's type name,
// and the two must agree or an operator would be looked up in the wrong list.
bool IsOperatorName(const char* name) { return name && std::strncmp(name, "Operator:", 9) == 0; }
}  // namespace

// [set-up] -----------------------------------------------------------------------------------------

std::vector<u32>& BehaviorEditor::LoadingStack() { return BehaviorMacroLoadingStack(); }

BehaviorEditor::BehaviorEditor(BehaviorEditorWindow* window, const NodeCanvas::Config& canvasConfig)
    : m_number(g_documentCounter++), m_window(window), m_canvasConfig(canvasConfig) {
  m_canvas = NodeCanvas::CreateEditor(canvasConfig);
  // Without a texture manager the document simply has no background.
  if (TextureManager* textures = TextureManager::Get()) {
    RenderTexture* t = textures->Request(NameTable::Intern(StringView(kBackgroundTexture)));
    if (m_background) textures->Release(m_background);
    m_background = t;
  }
  BuildNodePalette();
  ReloadMacros();  // builds the file tree first
  LoadLuaNodes();
}

// The canvas is made current while it is destroyed, then the caller's is put back. If the caller's
// was this very canvas, null is set instead, because the pointer no longer names anything.
BehaviorEditor::~BehaviorEditor() {
  NodeCanvas::EditorContext* previous = NodeCanvas::GetCurrentEditor();
  NodeCanvas::SetCurrentEditor(m_canvas);
  NodeCanvas::DestroyEditor(m_canvas);
  NodeCanvas::SetCurrentEditor(previous == m_canvas ? nullptr : previous);
  m_canvas = nullptr;
  ClearDocument();
  // The manager is fetched again here because it may have gone since the constructor ran.
  if (m_background)
    if (TextureManager* textures = TextureManager::Get()) textures->Release(m_background);
  m_background = nullptr;
}

// Empties the document's contents, macro list and Lua nodes, but leaves m_idCounter alone. The
// CreateFixed functions require that to be 0, so it has to be reset separately before they are
// used again.
void BehaviorEditor::ClearDocument() {
  m_nodes.clear();
  m_links.clear();
  m_groups.clear();
  m_connectors.clear();
  m_entries.clear();
  m_controllerValues[0].reset();
  m_controllerValues[1].reset();
  m_macros.clear();
  m_macroIndex.clear();
  m_luaIndex.clear();
  m_luaNodes.clear();
}

// The address lies inside the first controller data block, so it is good only as long as that
// block. Null covers no controller, no property list, an index past the end and no data.
void* BehaviorEditor::ControllerValue(u32 property) const {
  if (!m_controller || !m_controller->entries || property >= m_controller->entries->Count() || !m_controllerData[0])
    return nullptr;
  return static_cast<u8*>(m_controllerData[0]) + m_controller->entries->At(property).offset;
}

void BehaviorEditor::SetPosition(u64 id, f32 x, f32 y) { NodeCanvas::SetNodePosition(id, x, y); }

// FLT_MAX in both coordinates tells the caller that the position is unknown, either because no
// canvas is current or because the canvas has no rectangle for the id.
void BehaviorEditor::GetPosition(u64 id, f32& x, f32& y) {
  f32 maxX, maxY;
  if (!NodeCanvas::GetCurrentEditor() || !NodeCanvas::GetNodeRect(id, x, y, maxX, maxY)) x = y = FLT_MAX;
}

// Id 0 stands for no pin and is turned away before the comparisons. The result may point into
// `properties`, so it must not be kept across a change of that list.
EditorPin* EditorNode::FindPin(u64 pinId) {
  if (!pinId) return nullptr;
  if (input.id == pinId) return &input;
  if (output.id == pinId) return &output;
  for (EditorPropertyPin& p : properties)
    if (p.id == pinId) return &p;
  return nullptr;
}

EditorPropertyPin* EditorNode::FindProperty(StringView name) {
  for (EditorPropertyPin& p : properties)
    if (TextOf(p.name) == name) return &p;
  return nullptr;
}

// [file tree] --------------------------------------------------------------------------------------

void BehaviorEditor::BuildBehaviorFileTree(BehaviorFileFolder& folder, StringView root) {
  folder.path.Assign(root);
  folder.files.clear();
  folder.folders.clear();
  // Components of the root: how often its last component can be cut off.
  u32 rootParts = 0;
  {
    // For "Data/AI" the loop cuts off "AI", then "Data", and counts 2. A separator at the end
    // would count as one more component, so the root should come without it.
    StringView r = root;
    while (r.len) {
      u32 sep = r.len;
      while (sep && r.ptr[sep - 1] != '/' && r.ptr[sep - 1] != '\\') --sep;
      r = StringView(r.ptr, sep ? sep - 1 : 0);
      ++rootParts;
    }
  }
  std::vector<FilePath> found;
  FilePath pattern(root);
  pattern.AppendPath(StringView("*.xml"));
  FileSystem::FindArchiveFiles(found, pattern.View());
  for (const FilePath& file : found) {
    const StringView p = file.View();
    // Files named empty.xml are left out of the tree; 10 is the length of the text compared,
    // separator included.
    if (p.len >= 10 && std::memcmp(p.ptr + p.len - 10, "/empty.xml", 10) == 0) continue;
    // Components from the end: the file name without its last extension, then each folder.
    std::vector<StringView> parts;
    // Splits the path from its end, so "Data/AI/Wolf/Hunt.xml" becomes Hunt, Wolf, AI, Data. Only
    // the file name loses its extension, and only from the last dot: "a.b.xml" gives "a.b", and a
    // dot in a folder name stays. The parts are views into `file` and own nothing.
    u32 end = p.len;
    bool first = true;
    while (end) {
      u32 begin = end;
      while (begin && p.ptr[begin - 1] != '/' && p.ptr[begin - 1] != '\\') --begin;
      StringView part(p.ptr + begin, end - begin);
      if (first) {
        for (u32 i = part.len; i > 0; --i)
          if (part.ptr[i - 1] == '.') {
            part.len = i - 1;
            break;
          }
        first = false;
      }
      parts.push_back(part);
      // Steps over the separator; at the start of the path it gives 0 and ends the loop.
      end = begin ? begin - 1 : 0;
    }
    // All but the last component of the root are dropped. With "Data/AI" that is 1, which leaves
    // Hunt, Wolf, AI, so the tree begins with a folder AI and the file is stored below it as AI,
    // Wolf, Hunt.
    const u32 drop = rootParts ? rootParts - 1 : 0;
    // Skipping short paths also keeps the unsigned subtraction below from wrapping.
    if (parts.size() <= drop) continue;
    parts.resize(parts.size() - drop);
    // parts: [file, folder (innermost), ..., folder (outermost)].
    BehaviorFileFolder* at = &folder;
    FilePath below;
    // Walks from the outermost folder down to index 1 and leaves index 0, the file. A path with
    // one part has no folders, and its file goes directly into the root folder.
    for (size_t i = parts.size(); i-- > 1;) {
      BehaviorFileFolder* next = nullptr;
      for (BehaviorFileFolder& f : at->folders)
        if (f.path.View() == parts[i]) next = &f;
      if (!next) {
        at->folders.emplace_back();
        // Taken only after the insertion, which may move the sibling folders. `at` itself belongs
        // to its parent's list, which is not touched here.
        next = &at->folders.back();
        next->path.Assign(parts[i]);
      }
      at = next;
      below.AppendPath(parts[i]);
    }
    below.AppendPath(parts[0]);
    // The stored path has no extension and starts at the root's last component.
    at->files.push_back(below);
  }
}

// [palette] ----------------------------------------------------------------------------------------

void BehaviorEditor::AddToPaletteGroup(PaletteGroupList& list, const BehaviorControllerRecord* record) {
  // Records that share a name become the variants of one group. A group is created together with
  // its first member, so members.front() is valid wherever groups are read.
  for (PaletteGroup& g : list)
    if (SameName(g.members.front()->name, record->name)) {
      g.members.push_back(record);
      g.flags[0] = g.flags[1] = 0;
      return;
    }
  list.emplace_back();
  list.back().members.push_back(record);
}

// Rebuilds the palette from the registries. The groups hold pointers to registry records and own
// nothing, and any PaletteGroup pointer from before is stale afterwards.
void BehaviorEditor::BuildNodePalette() {
  m_palette.controllers.clear();
  for (PaletteGroupList& l : m_palette.lists) l.clear();
  const BehaviorControllerRegistry& controllers = BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kControllers);
  for (u32 i = 0; i < controllers.Count(); ++i) m_palette.controllers.push_back(&controllers.At(i));
  const BehaviorControllerRegistry& tasks = BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kTaskNodes);
  for (u32 i = 0; i < tasks.Count(); ++i) {
    const BehaviorControllerRecord& r = tasks.At(i);
    const u32 kind = static_cast<u32>(r.type.kind);
    // The node kind is used directly as the index, so the first three lists have to stand in the
    // order of BehaviorNodeKind. Records of other kinds get no palette entry.
    if (kind <= 2) AddToPaletteGroup(m_palette.lists[kind], &r);
  }
  const BehaviorControllerRegistry& functions = BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kFunctionNodes);
  for (u32 i = 0; i < functions.Count(); ++i) {
    const BehaviorControllerRecord& r = functions.At(i);
    AddToPaletteGroup(m_palette.lists[IsOperatorName(r.name) ? kPaletteOperator : kPaletteFunction], &r);
  }
  std::stable_sort(m_palette.controllers.begin(), m_palette.controllers.end(),
                   [](const auto* a, const auto* b) { return CompareNames(a->name, b->name) < 0; });
  // Groups are ordered by the name of their first member. The members inside a group are not
  // sorted and keep the order in which the registry listed them.
  for (PaletteGroupList& l : m_palette.lists)
    std::stable_sort(l.begin(), l.end(), [](const PaletteGroup& a, const PaletteGroup& b) {
      return CompareNames(a.members.front()->name, b.members.front()->name) < 0;
    });
}

// Chooses the list from the node's category, then looks for the group by name, so both fields must
// be set before the call. A Fixed node has no palette list and trips the check; CreateBuiltInNode
// avoids asking for one.
const PaletteGroup* BehaviorEditor::FindPaletteGroup(const EditorNode& node) const {
  const StringView name = TextOf(node.typeName);
  u32 list = 0;
  switch (node.category) {
    case EditorNodeCategory::Leaf: list = kPaletteLeaf; break;
    case EditorNodeCategory::Composite: list = kPaletteComposite; break;
    case EditorNodeCategory::Decorator: list = kPaletteDecorator; break;
    case EditorNodeCategory::Proxy:
      list = name.len >= 9 && std::memcmp(name.ptr, "Operator:", 9) == 0 ? kPaletteOperator : kPaletteFunction;
      break;
    default: CORE_CHECK(false); return nullptr;
  }
  for (const PaletteGroup& g : m_palette.lists[list]) {
    const char* first = g.members.front()->name;
    if (StringView(first ? first : "") == name) return &g;
  }
  return nullptr;
}

// [factories] --------------------------------------------------------------------------------------

EditorNode& BehaviorEditor::AppendNode(EditorNodeCategory category, NodeSource source, u32 typeName, StringView title,
                                       StringView description) {
  // Nodes, pins and links draw their ids from the same counter, so an id names one object across
  // the document. The node takes its id first, then its flow pins, then its properties, and
  // changing that order renumbers everything after it.
  m_nodes.emplace_back();
  EditorNode& n = m_nodes.back();
  n.id = NextId();
  n.category = category;
  n.source = source;
  n.typeName = typeName;
  n.title.Assign(title);
  n.description.Assign(description);
  n.created = 1;
  return n;
}

// A pin that is not wanted takes no id, so it uses up no number and cannot be found by one.
// Direction 0 marks an input, 1 an output.
void BehaviorEditor::TakeFlowPins(EditorNode& node, bool input, bool output) {
  if (input) {
    node.input.id = NextId();
    node.input.nodeId = node.id;
    node.input.direction = 0;
  }
  if (output) {
    node.output.id = NextId();
    node.output.nodeId = node.id;
    node.output.direction = 1;
  }
}

void BehaviorEditor::AppendFixedNode(const char* name, bool input, bool output, f32 x, f32 y) {
  EditorNode& n = AppendNode(EditorNodeCategory::Fixed, NodeSource::BuiltIn, NameTable::Intern(StringView(name)),
                             StringView(name), StringView());
  TakeFlowPins(n, input, output);
  SetPosition(n.id, x, y);
}

void BehaviorEditor::CreateFixedBehaviorNodes(f32 rootX, f32 rootY, f32 initX, f32 initY) {
  // The fixed nodes must get the first ids of a document: Init and its output pin take the first
  // two, Root and its pin the next two.
  CORE_CHECK(m_idCounter == 0);
  AppendFixedNode("Init", false, true, initX, initY);
  AppendFixedNode("Root", false, true, rootX, rootY);
}

void BehaviorEditor::CreateFixedMacroNodes(f32 inputX, f32 inputY, f32 outputX, f32 outputY) {
  // Here the Input node and its pin come first, then Output and its pin. Input has only an output
  // pin because it feeds the macro's graph, and Output the reverse.
  CORE_CHECK(m_idCounter == 0);
  AppendFixedNode("Input", false, true, inputX, inputY);
  AppendFixedNode("Output", true, false, outputX, outputY);
}

namespace {
// A property pin with its id and the common fields.
EditorPropertyPin MakePropertyPin(u64 id, u64 nodeId, u32 name, u8 type, u32 flags) {
  EditorPropertyPin p;
  p.id = id;
  p.nodeId = nodeId;
  p.direction = 0;
  p.name = name;
  p.valueType = type;
  p.flags = flags;
  // A reference-only pin cannot show a constant, so it starts out as linked.
  p.state = (flags & kEditorPinReferenceOnly) ? PinState::Linked : PinState::Default;
  return p;
}

// The constant of a binding in a block: what a property pin shows. A mutable pin that holds its own
// storage has no constant form.
void* ConstantIn(BehaviorMemoryBlock* block, u16 offset, u8 type, u32 flags) {
  // The offset is checked against the block, so an entry outside it gives null and the pin has no
  // editable value.
  const BehaviorValueType* vt = BehaviorValueType::Get(type);
  if (!block || !vt || (flags & (kEditorPinReferenceOnly | kEditorPinMutable)) || offset >= block->Capacity())
    return nullptr;
  return vt->GetConstant(false, block->Data() + offset);
}
}  // namespace

EditorNode& BehaviorEditor::CreateBuiltInNode(const BehaviorControllerRecord* record, EditorNodeCategory category) {
  CORE_CHECK(record);
  EditorNode& n = AppendNode(category, NodeSource::BuiltIn, NameTable::Intern(StringView(record->name)),
                             StringView(record->name), StringView(record->description ? record->description : ""));
  const bool proxy = category == EditorNodeCategory::Proxy;
  // Proxies are left without required controllers, since only the type data of flow nodes is
  // consulted for them.
  if (!proxy)
    for (u64 i = 0; i < record->type.requiredControllerCount; ++i)
      n.requiredControllers.push_back(record->type.requiredControllers[i]);
  n.templateType = static_cast<u8>(record->type.templateType > 7 ? 7 : record->type.templateType);
  if (category != EditorNodeCategory::Fixed) {
    // Needs the palette to be built already. A group with several members means the same name
    // exists for several types, as with the typed blackboard nodes.
    const PaletteGroup* g = FindPaletteGroup(n);
    n.hasVariants = g && g->members.size() > 1;
  }
  // A proxy has only an output, a leaf only an input, and composites and decorators have both.
  TakeFlowPins(n, !proxy, category != EditorNodeCategory::Leaf);
  if (proxy) {
    n.output.valueType = record->type.outputType;
    n.outputValueType = record->type.outputType;
  }
  // The node's storage laid out as an instance lays it out.
  n.values = std::make_unique<BehaviorMemoryBlock>();
  n.defaults = std::make_unique<BehaviorMemoryBlock>();
  bool hasData = false;
  // The same function runs twice: first against a measure that adds up size, copies and destroys,
  // then against the real block sized from those numbers. Both runs have to request the same
  // storage. A proxy uses its create function for this, other nodes their layout function.
  if (proxy ? record->create != nullptr : record->type.layout != nullptr) {
    BehaviorMemoryMeasure m;
    if (proxy)
      record->create(m);
    else
      record->type.layout(m);
    // A node whose storage would exceed the limit is still created, but its pins have neither a
    // value nor a default.
    if (m.size <= BehaviorMemoryBlock::kMaxSize) {
      hasData = true;
      n.values->Init(static_cast<u32>(m.size), m.copies, m.destroys);
      if (proxy)
        record->create(*n.values);
      else
        record->type.layout(*n.values);
      // A separate copy, so editing a value leaves the default as the layout built it.
      n.defaults->Clone(*n.values);
    }
  }
  if (record->entries)
    for (const BehaviorParameterEntry& e : *record->entries) {
      EditorPropertyPin p = MakePropertyPin(NextId(), n.id, NameTable::Intern(StringView(e.name)), e.valueType, e.Access());
      p.description.Assign(e.description ? e.description : "");
      if (hasData) {
        // The pins point into the blocks, which the node owns through unique_ptr, so the addresses
        // survive a move of the node itself.
        p.value = ConstantIn(n.values.get(), e.offset, e.valueType, p.flags);
        p.defaultValue = ConstantIn(n.defaults.get(), e.offset, e.valueType, p.flags);
      }
      n.properties.push_back(std::move(p));
    }
  return n;
}

EditorNode& BehaviorEditor::CreateMacroNode(const MacroDesc& desc, EditorNodeCategory category) {
  const u32 name = desc.name;
  EditorNode& n = AppendNode(category, NodeSource::Macro, name, desc.displayName.View(), desc.comment.View());
  if (desc.hasController) n.requiredControllers.push_back(desc.controllerTypeId);
  // A macro used as a decorator gets an output for its child; any other has just the input.
  TakeFlowPins(n, true, category == EditorNodeCategory::Decorator);
  n.defaults = std::make_unique<BehaviorMemoryBlock>();
  n.values = std::make_unique<BehaviorMemoryBlock>();
  // Without a defaults block the pins are still made, but their value pointers stay unset.
  if (desc.defaults) {
    n.defaults->Clone(*desc.defaults);
    n.values->Clone(*desc.defaults);
  }
  for (const MacroDescEntry& e : desc.entries) {
    EditorPropertyPin p = MakePropertyPin(NextId(), n.id, e.name, e.valueType, e.flags);
    // The pin points straight at the entry's bytes, without the GetConstant step that built-in and
    // Lua nodes go through. Both blocks are clones of the same source, so checking the offset
    // against one covers the other.
    if (!(e.flags & kEditorPinReferenceOnly) && desc.defaults && e.offset < n.values->Capacity()) {
      p.value = n.values->Data() + e.offset;
      p.defaultValue = n.defaults->Data() + e.offset;
    }
    n.properties.push_back(std::move(p));
  }
  return n;
}

EditorNode& BehaviorEditor::CreateLuaNode(const BehaviorLuaNode& definition, EditorNodeCategory category) {
  EditorNode& n = AppendNode(category, NodeSource::LuaNode, definition.key, definition.displayName.View(),
                             definition.description.View());
  n.excerpt = definition.excerpt;
  n.background = definition.kind == BehaviorLuaNode::kConditionBackground;
  if (definition.hasController) n.requiredControllers.push_back(definition.controllerTypeId);
  TakeFlowPins(n, true, category == EditorNodeCategory::Decorator);
  n.defaults = std::make_unique<BehaviorMemoryBlock>();
  n.values = std::make_unique<BehaviorMemoryBlock>();
  n.defaults->Clone(definition.memoryTemplate);
  if (definition.memoryTemplate.Size()) n.values->Clone(definition.memoryTemplate);
  for (const BehaviorLuaProperty& prop : definition.properties) {
    EditorPropertyPin p = MakePropertyPin(NextId(), n.id, prop.name, prop.type, prop.access);
    // Mutable and reference-only properties come back as null from ConstantIn and so show no
    // constant.
    p.value = ConstantIn(n.values.get(), prop.offset, prop.type, p.flags);
    p.defaultValue = ConstantIn(n.defaults.get(), prop.offset, prop.type, p.flags);
    n.properties.push_back(std::move(p));
  }
  return n;
}

// The ends are taken as given, `a` as the start and `b` as the end. The link refers to its pins by
// id, and the returned reference is good only until the link list changes.
EditorLink& BehaviorEditor::CreateLink(const EditorPin& a, const EditorPin& b, i32 tag) {
  EditorLink l;
  l.id = NextId();
  l.start = l.originStart = a.id;
  l.end = l.originEnd = b.id;
  l.tag = tag;
  m_links.push_back(l);
  // The pins arrive as const, but their counts are kept here, so they must be the document's own
  // pins and not copies.
  const_cast<EditorPin&>(a).linkCount += 1;
  const_cast<EditorPin&>(b).linkCount += 1;
  return m_links.back();
}

// [live debugging] ---------------------------------------------------------------------------------

void BehaviorEditor::AssignRuntimeIndices() {
  // Flow nodes are numbered first and proxies after them, each in document order.
  std::vector<EditorNode*> order;
  for (EditorNode& n : m_nodes)
    if (n.IsFlow()) order.push_back(&n);
  for (EditorNode& n : m_nodes)
    if (n.category == EditorNodeCategory::Proxy) order.push_back(&n);
  u16 id = 0;
  for (EditorNode* n : order) {
    if (n->source != NodeSource::Macro) {
      n->runtimeFirst = n->runtimeLast = n->runtimeInput = id;
      ++id;
      continue;
    }
    const MacroDesc* d = FindMacroDesc(n->typeName);
    // A macro without nodes occupies nothing and keeps its range unnumbered.
    if (!d || d->nodeCount <= 0) continue;
    // A macro takes one number for each of its nodes. For a plain node, a macro with 4 nodes and
    // input index 1, and another plain node, the first gets 0, the macro 1 to 4 with its input at
    // 2, and the last 5.
    n->runtimeFirst = id;
    n->runtimeLast = static_cast<u16>(id + d->nodeCount - 1);
    n->runtimeInput = static_cast<u16>(id + d->inputIndex);
    id = static_cast<u16>(n->runtimeLast + 1);
  }
}

void BehaviorEditor::StartDebugSession(u32 entity) {
  m_debug.active = true;
  m_debug.entity = entity;
  // Clears what an earlier session left on the nodes, so the old state does not show up under the
  // new entity.
  for (EditorNode& n : m_nodes) {
    n.liveStatus = 0;
    n.liveText.Assign("", 0);
    n.liveFlag = 0;
  }
}

void BehaviorEditor::StopDebugSession() {
  m_debugView = 0xFFFFFFFFFFFFull;
  m_debugViewPointer = nullptr;
  // Swapping with a fresh state resets every field at once; the old state is released when `empty`
  // goes out of scope.
  BehaviorDebugState empty;
  empty.set.max_load_factor(1.0f);
  std::swap(m_debug, empty);
}
