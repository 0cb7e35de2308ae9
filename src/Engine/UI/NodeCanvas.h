// The node-graph canvas of the developer tools: one context per graph document, holding where each
// canvas node (by its 64-bit id) sits and how large it was last drawn. Placing a node creates its
// record when it has none; a node's rectangle is its position plus its last drawn size. The context
// in use is one process-wide setting: code that places or reads nodes makes its document's context
// current first and clears it afterwards. The configuration names no settings file, so the canvas
// keeps nothing on disk.
//
// Drawing: between `Begin` and `End` the graph's code draws its background, groups, nodes with their
// pins and the links between pins, into the current context's draw list (kept until the next `Begin`,
// its storage reused). A node is laid out when it ends: a title row, then one row per pin, inputs on
// its left edge and outputs on its right; its drawn size becomes its record's size, so the rectangle
// that `GetNodeRect` gives is what was drawn. A link is drawn between pins drawn before it this frame.
// Drags queued for a node move it when it is next drawn, as a pointer drag would. Main thread only.
#pragma once
#include <unordered_map>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

namespace NodeCanvas {

struct Config {
  const char* settingsFile = nullptr;  // never set by the tools: no canvas state on disk
};

struct NodeRecord {
  f32 x = 0.0f, y = 0.0f;
  f32 width = 0.0f, height = 0.0f;
};

enum class DrawKind : u8 { Background, Group, Node, Pin, Link };
enum class PinDirection : u8 { Input = 0, Output = 1 };

// Layout of a drawn node, in canvas units.
inline constexpr f32 kNodeMinWidth = 120.0f;
inline constexpr f32 kNodeCharWidth = 7.0f;
inline constexpr f32 kNodePadding = 16.0f;
inline constexpr f32 kNodeTitleHeight = 24.0f;
inline constexpr f32 kNodeRowHeight = 20.0f;

// One thing drawn. Rectangles are (x0, y0) to (x1, y1); a link's are its two end points.
struct DrawCommand {
  DrawKind kind = DrawKind::Node;
  PinDirection direction = PinDirection::Input;  // a pin's
  u64 id = 0;     // canvas id of the node, pin, link or group (none for the background)
  u64 owner = 0;  // a pin: its node; a link: its start pin
  u64 other = 0;  // a link: its end pin
  f32 x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  u32 color = 0;    // ARGB
  u32 texture = 0;  // the background: the texture's binding index
  char text[64] = {};  // a node's or group's title, a pin's label (cut to fit)
};

class EditorContext {
 public:
  explicit EditorContext(const Config& config) : m_config(config) {}
  const Config& GetConfig() const { return m_config; }
  NodeRecord* Find(u64 id);
  NodeRecord& FindOrAdd(u64 id) { return m_nodes[id]; }
  u32 NodeCount() const { return static_cast<u32>(m_nodes.size()); }

  // What the last (or the current) frame drew, in drawing order.
  const Vector<DrawCommand>& DrawList() const { return m_draw; }
  // The command drawn for that canvas id this frame (a node, pin, link or group), or null.
  const DrawCommand* FindDrawn(DrawKind kind, u64 id) const;
  // Moves the node by (dx, dy) when it is next drawn. A move that is not a finite number is refused.
  bool QueueDrag(u64 id, f32 dx, f32 dy);

 private:
  friend void Begin(const char*);
  friend void End();
  friend void DrawBackground(u32, u32);
  friend void Group(u64, const char*, f32, f32, u32);
  friend void BeginNode(u64, const char*, u32);
  friend void Pin(u64, PinDirection, const char*);
  friend void EndNode();
  friend bool Link(u64, u64, u64, u32);
  struct Drag {
    u64 id;
    f32 dx, dy;
  };
  Config m_config;
  std::unordered_map<u64, NodeRecord> m_nodes;
  Vector<DrawCommand> m_draw;
  Vector<Drag> m_drags;
  bool m_drawing = false;
  u32 m_nodeStart = 0xFFFFFFFFu;  // the open node's command, while one is open
};

EditorContext* CreateEditor(const Config& config);
// Destroying the current context leaves none current.
void DestroyEditor(EditorContext* context);
void SetCurrentEditor(EditorContext* context);
EditorContext* GetCurrentEditor();

// With a current context (none: a broken invariant).
void SetNodePosition(u64 id, f32 x, f32 y);
// The node's last drawn size (the window host reports it after drawing).
void SetNodeSize(u64 id, f32 width, f32 height);
// The node's rectangle; false when the current context has no record of it.
bool GetNodeRect(u64 id, f32& minX, f32& minY, f32& maxX, f32& maxY);

// Drawing into the current context (none current, or a call out of order: a broken invariant).
// Starts the frame's drawing: the draw list is emptied.
void Begin(const char* id);
void End();
// The canvas' background image, tiled over it.
void DrawBackground(u32 textureBinding, u32 color);
// A group box at its record's position with the size the graph keeps.
void Group(u64 id, const char* title, f32 width, f32 height, u32 color);
// A node at its record's position (a node never placed starts at the origin); its pins follow.
void BeginNode(u64 id, const char* title, u32 color);
// A pin of the open node; id 0 draws nothing.
void Pin(u64 id, PinDirection direction, const char* label);
// Lays the node out and sets its record's size.
void EndNode();
// A link from one pin to another; false (nothing drawn) when either pin was not drawn this frame.
bool Link(u64 id, u64 startPin, u64 endPin, u32 color);

}  // namespace NodeCanvas
