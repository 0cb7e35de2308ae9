// The behaviour editor's document: one open behaviour or macro file as a graph for the node canvas
// (nodes with flow and property pins, links between pins, connectors that reroute links, group boxes)
// with its blackboard, and what a document needs around it: the node palette of the built-in types,
// the catalogue of macro descriptors, the Lua node catalogue with source excerpts, the behaviour file
// tree, the hashes that tell whether a document or its files changed, and the numbering that maps a
// running tree's node ids to the document's nodes for live debugging.
//
// Life: the editor window constructs a document (palette and catalogues are built then), makes its
// canvas context current, calls `LoadBehavior` once, clears the context and keeps the document on
// success or destroys it on failure. Canvas ids (nodes, pins, links, connectors, groups) come from one
// counter per document and are never reused; positions live in the canvas, not in the document.
// Loads print every problem at ERROR with the operation's name first and never stop the program.
// Main thread only.
//
// Sections: [records] [palette] [macro descriptors] [Lua catalogue] [file tree] [document]
#pragma once
#include <memory>
#include <unordered_set>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Engine/UI/NodeCanvas.h"
#include "Game/AI/BehaviorControllerRegistry.h"
#include "Game/AI/BehaviorLuaNode.h"
#include "Game/AI/BehaviorNode.h"

class BehaviorEditorWindow;
class XmlDocument;
struct RenderTexture;

// [records] ----------------------------------------------------------------------------------------

enum class EditorNodeCategory : u32 { Fixed = 0, Leaf = 1, Composite = 2, Decorator = 3, Proxy = 4 };
enum class NodeSource : u32 { BuiltIn = 0, Macro = 1, LuaNode = 2 };
enum class PinState : u32 { Linked = 0, Default = 1, Assigned = 2, Blackboard = 3 };

// Pin flags, as the node types and macro entries give them.
enum EditorPinFlags : u32 { kEditorPinMutable = 1, kEditorPinReferenceOnly = 2, kEditorPinPublic = 0x10 };

// A flow pin (kind 0): a node's input or output of the tree's flow.
struct EditorPin {
  virtual ~EditorPin() = default;
  virtual u32 PinKind() const { return 0; }
  u64 id = 0;
  u64 nodeId = 0;
  u32 direction = 0;  // 0 input, 1 output
  u32 linkCount = 0;
  u8 valueType = kBehaviorNoType;
};

// A property pin (kind 1): one pin of the node's type (a macro node: one blackboard entry).
struct EditorPropertyPin : EditorPin {
  u32 PinKind() const override { return 1; }
  PinState state = PinState::Default;
  u32 name = 0;  // name id
  String description;
  u32 flags = 0;
  // Where the shown value lives in the node's value block and default block (none for
  // reference-only pins).
  void* value = nullptr;
  void* defaultValue = nullptr;
  u32 boundEntry = 0;  // name id of the bound entry (state Blackboard)
  u64 sourcePin = 0;   // the proxy output that feeds it (state Linked)
};

struct EditorNode {
  u64 id = 0;
  EditorPin input;
  EditorPin output;
  u8 outputValueType = kBehaviorNoType;
  EditorNodeCategory category = EditorNodeCategory::Fixed;
  NodeSource source = NodeSource::BuiltIn;
  u8 templateType = kBehaviorNoType;
  bool hasVariants = false;
  // Runtime node ids this node stands for; 0xFFFF while never numbered.
  u16 runtimeFirst = 0xFFFF;
  u16 runtimeLast = 0xFFFF;
  u16 runtimeInput = 0xFFFF;
  u8 created = 0;
  u8 shown = 1;
  u32 typeName = 0;  // name id of the type, macro or Lua node
  String title;
  String description;
  String excerpt;
  std::vector<u16> requiredControllers;  // class type ids
  std::vector<EditorPropertyPin> properties;
  std::unique_ptr<BehaviorMemoryBlock> values;
  std::unique_ptr<BehaviorMemoryBlock> defaults;
  bool background = false;
  // What the debugger last showed.
  u64 liveStatus = 0;
  StaticString<512> liveText;
  u8 liveFlag = 0;

  // The pin with that canvas id (flow or property), or null.
  EditorPin* FindPin(u64 pinId);
  EditorPropertyPin* FindProperty(StringView name);
  bool IsFlow() const {
    return category == EditorNodeCategory::Leaf || category == EditorNodeCategory::Composite ||
           category == EditorNodeCategory::Decorator;
  }
};

struct EditorLink {
  u64 id = 0;
  u64 start = 0;
  u64 end = 0;
  u64 originStart = 0;
  u64 originEnd = 0;
  i32 tag = -1;
};

struct EditorConnector {
  u64 id = 0;
  EditorPin input;
  EditorPin output;
  u32 chainPinKind = 0;  // kind of the pin at the end of its chain (0 flow, 1 property)
};

struct EditorGroup {
  u64 id = 0;
  String name;
  String comment;
  u32 color = 0;
  f32 width = 0.0f, height = 0.0f;
};

struct EditorBlackboardEntry {
  u32 name = 0;
  String comment;
  u8 valueType = kBehaviorNoType;
  u32 flags = 0;  // kEntry* flags of the runtime
  std::unique_ptr<BehaviorMemoryBlock> storage;
  void* Value() const { return storage ? storage->Data() : nullptr; }
};

// [palette] ----------------------------------------------------------------------------------------

// The typed variants that share one name, in registry order.
struct PaletteGroup {
  std::vector<const BehaviorControllerRecord*> members;
  u8 flags[2] = {0, 0};
};
using PaletteGroupList = std::vector<PaletteGroup>;

enum PaletteList : u32 { kPaletteLeaf = 0, kPaletteComposite, kPaletteDecorator, kPaletteFunction, kPaletteOperator };

struct NodePalette {
  std::vector<const BehaviorControllerRecord*> controllers;
  PaletteGroupList lists[5];
};

// [macro descriptors] ------------------------------------------------------------------------------

struct MacroDescEntry {
  u32 name = 0;
  u16 offset = 0;
  u8 valueType = kBehaviorNoType;
  u32 flags = 0;  // 1 mutable, 2 reference_only, 0x10 public
};

struct MacroDesc {
  u32 name = 0;
  String displayName;
  String comment;
  u16 controllerTypeId = 0;
  bool hasController = false;
  std::vector<MacroDescEntry> entries;
  i16 nodeCount = 0;   // runtime node ids a node of this macro occupies
  i16 inputIndex = 0;  // the input node's place in that range
  std::unique_ptr<BehaviorMemoryBlock> defaults;
  u32 defaultsSize = 0;
  BehaviorNodeKind nodeKind = BehaviorNodeKind::Leaf;
  std::vector<u32> referencedMacros;
  u64 hash = 0;
};

// [file tree] --------------------------------------------------------------------------------------

struct BehaviorFileFolder {
  FilePath path;
  std::vector<FilePath> files;  // paths below the root without extension ("sub/b")
  std::vector<BehaviorFileFolder> folders;
};

// [document] ---------------------------------------------------------------------------------------

// What the window's panels keep per document (the window resets both when it opens a document; no
// operation of the document reads them).
struct BehaviorEditorPanelState {
  char filter[256] = {};  // the search filter's input
  String text;
  char detail[512] = {};
  void Reset() {
    filter[0] = 0;
    text.Assign("");
    detail[0] = 0;
  }
};

// What the debugger keeps per document while attached (the window's debugger owns its meaning).
struct BehaviorDebugState {
  bool active = false;
  u32 entity = 0xFFFFFFFFu;
  u32 word = 0xFFFFFFFFu;
  std::vector<u16> first;
  std::vector<u16> second;
  std::unordered_set<u16> set;
};

class BehaviorEditor {
 public:
  static constexpr const char* kBehaviorFolder = "gamedata/behaviors/";
  static constexpr const char* kBackgroundTexture = "textures/blueprint_background";

  // Construction gives the document its canvas context, background texture, palette, macro
  // catalogue (over the file tree) and Lua node catalogue.
  BehaviorEditor(BehaviorEditorWindow* window, const NodeCanvas::Config& canvasConfig);
  ~BehaviorEditor();
  BehaviorEditor(const BehaviorEditor&) = delete;
  BehaviorEditor& operator=(const BehaviorEditor&) = delete;

  // Fills the freshly constructed document from "gamedata/behaviors/" + name + ".xml", with the
  // document's canvas context current. False: a partial graph, to be destroyed.
  bool LoadBehavior(StringView name);
  // The same over bytes already read (the fuzz target's road).
  bool LoadBehaviorFromBuffer(StringView name, const char* bytes, size_t size);

  // The canonical text of the document; the canvas context must be current.
  bool Write(XmlDocument& xml) const;
  // The hash of the canonical text (makes the context current for the call, none afterwards).
  u64 CalcDocumentHash() const;
  // The hash of the behaviour as the runtime forms it: its file, then every macro node's descriptor
  // hash. Reloads the macro descriptors. False when the file or a macro is missing.
  bool CalcBehaviorHash(StringView name, u64& out);
  // The XXH3 hash of a file's bytes (zero bytes when it can't be read).
  static u64 FileContentHash(StringView path);
  // Not modified: never named and holding only the fixed pair, or the loaded hash equals the
  // document's.
  bool IsUnmodified() const;

  // Macro descriptors.
  const MacroDesc* FindOrLoadMacroDesc(StringView name);
  // The same over a file's bytes already read (the fuzz target's road).
  const MacroDesc* LoadMacroDescFromBuffer(StringView name, const char* bytes, size_t size);
  void ReloadMacros();
  const MacroDesc* FindMacroDesc(u32 nameId) const;
  const std::vector<MacroDesc>& MacroDescs() const { return m_macros; }
  const std::vector<const MacroDesc*>& MacroIndex() const { return m_macroIndex; }

  // Lua nodes.
  void LoadLuaNodes();
  void BuildLuaSourceExcerpts();
  const BehaviorLuaNode* FindLuaNode(StringView key) const;
  u32 LuaNodeCount() const { return static_cast<u32>(m_luaNodes.size()); }
  const BehaviorLuaNode& LuaNodeAt(u32 i) const { return *m_luaNodes[i]; }

  // Palette.
  void BuildNodePalette();
  static void AddToPaletteGroup(PaletteGroupList& list, const BehaviorControllerRecord* record);
  const PaletteGroup* FindPaletteGroup(const EditorNode& node) const;
  const NodePalette& Palette() const { return m_palette; }

  static void BuildBehaviorFileTree(BehaviorFileFolder& folder, StringView root);
  const BehaviorFileFolder& FileTree() const { return m_fileTree; }

  // Node and link construction.
  void CreateFixedBehaviorNodes(f32 rootX, f32 rootY, f32 initX, f32 initY);
  void CreateFixedMacroNodes(f32 inputX, f32 inputY, f32 outputX, f32 outputY);
  EditorNode& CreateBuiltInNode(const BehaviorControllerRecord* record, EditorNodeCategory category);
  EditorNode& CreateMacroNode(const MacroDesc& desc, EditorNodeCategory category);
  EditorNode& CreateLuaNode(const BehaviorLuaNode& definition, EditorNodeCategory category);
  EditorLink& CreateLink(const EditorPin& a, const EditorPin& b, i32 tag);

  // Live debugging.
  void AssignRuntimeIndices();
  void StartDebugSession(u32 entity);
  void StopDebugSession();
  const BehaviorDebugState& DebugState() const { return m_debug; }
  u64 DebugViewValue() const { return m_debugView; }

  // Canvas positions through the current context; a node the canvas doesn't know reads the largest
  // float in both coordinates.
  static void SetPosition(u64 id, f32 x, f32 y);
  static void GetPosition(u64 id, f32& x, f32& y);
  NodeCanvas::EditorContext* Canvas() const { return m_canvas; }

  u32 Number() const { return m_number; }
  const String& Name() const { return m_name; }
  u32 NameId() const { return m_nameId; }
  const char* UiName() const { return m_uiName; }
  const String& Comment() const { return m_comment; }
  u32 Kind() const { return m_kind; }
  bool IsMacro() const { return m_kind == 1; }
  const BehaviorControllerRecord* Controller() const { return m_controller; }
  u32 ControllerValueMask() const { return m_controllerMask; }
  void* ControllerValue(u32 property) const;
  const std::vector<EditorBlackboardEntry>& Entries() const { return m_entries; }
  std::vector<EditorNode>& Nodes() { return m_nodes; }
  const std::vector<EditorNode>& Nodes() const { return m_nodes; }
  const std::vector<EditorLink>& Links() const { return m_links; }
  const std::vector<EditorGroup>& Groups() const { return m_groups; }
  const std::vector<EditorConnector>& Connectors() const { return m_connectors; }
  u64 LoadedFileHash() const { return m_loadedHash; }
  u32 IdCounter() const { return m_idCounter; }
  RenderTexture* Background() const { return m_background; }
  BehaviorEditorWindow* Window() const { return m_window; }

  bool modified = false;  // set by the hosting window
  BehaviorEditorPanelState panels[2];
  char newEntryKey[64] = "key";   // the key a new blackboard entry is offered
  f32 blackboardWidth = 300.0f;  // the blackboard panel's width (pixels)

  // The program's stack of macro names being loaded (the tree loader's too; empty between loads).
  static std::vector<u32>& LoadingStack();

 private:
  friend class BehaviorEditorLoader;
  u64 NextId() { return ++m_idCounter; }
  EditorNode& AppendNode(EditorNodeCategory category, NodeSource source, u32 typeName, StringView title,
                         StringView description);
  void TakeFlowPins(EditorNode& node, bool input, bool output);
  // One of the fixed pair: its node id, then its one flow pin, placed on the canvas.
  void AppendFixedNode(const char* name, bool input, bool output, f32 x, f32 y);
  const MacroDesc* LoadMacroDesc(u32 nameId, const char* path, const char* bytes, size_t size);
  void ClearDocument();
  void RebuildMacroIndex();

  u32 m_number = 0;
  BehaviorEditorWindow* m_window = nullptr;
  String m_name;
  u32 m_nameId = 0;
  char m_uiName[65] = {};
  String m_comment;
  u32 m_kind = 0;
  const BehaviorControllerRecord* m_controller = nullptr;
  std::unique_ptr<BehaviorMemoryBlock> m_controllerValues[2];
  void* m_controllerData[2] = {nullptr, nullptr};
  u32 m_controllerMask = 0;
  std::vector<EditorBlackboardEntry> m_entries;
  std::vector<EditorNode> m_nodes;
  std::vector<EditorLink> m_links;
  std::vector<EditorGroup> m_groups;
  std::vector<EditorConnector> m_connectors;
  u64 m_loadedHash = 0;
  u32 m_idCounter = 0;
  u8 m_loadFlags[2] = {0, 0};
  NodeCanvas::Config m_canvasConfig;
  NodeCanvas::EditorContext* m_canvas = nullptr;
  RenderTexture* m_background = nullptr;
  NodePalette m_palette;
  std::vector<MacroDesc> m_macros;
  std::vector<const MacroDesc*> m_macroIndex;
  std::vector<std::unique_ptr<BehaviorLuaNode>> m_luaNodes;
  std::vector<const BehaviorLuaNode*> m_luaIndex;
  BehaviorFileFolder m_fileTree;
  BehaviorDebugState m_debug;
  u64 m_debugView = 0xFFFFFFFFFFFFull;  // 48 bits of the debugger's view
  void* m_debugViewPointer = nullptr;
};
