/*
 * Builds a flat list of draw commands for a node graph and keeps each node's rectangle from one
 * frame to the next. The free functions work on the context in g_current and check their call
 * order through m_drawing and m_nodeStart, where 0xFFFFFFFF means that no node is open. A node's
 * command goes in first with an empty rectangle, its pins are appended behind it, and EndNode
 * walks that run again to size the node and place the pins. Links read finished pin rectangles, so
 * they must come after the nodes they join.
 */
#include "Engine/UI/NodeCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"

namespace NodeCanvas {
namespace {
EditorContext* g_current = nullptr;

// Cuts to 63 characters plus the terminator; null becomes empty text, so EndNode can measure the
// result with strlen.
void CopyText(char (&to)[64], const char* text) { std::snprintf(to, sizeof(to), "%s", text ? text : ""); }
}  // namespace

NodeRecord* EditorContext::Find(u64 id) {
  auto it = m_nodes.find(id);
  return it == m_nodes.end() ? nullptr : &it->second;
}

EditorContext* CreateEditor(const Config& config) { return new EditorContext(config); }

void DestroyEditor(EditorContext* context) {
  // Without this a destroyed context would still pass the CORE_CHECKs as a dangling pointer.
  if (g_current == context) g_current = nullptr;
  delete context;
}

void SetCurrentEditor(EditorContext* context) { g_current = context; }
EditorContext* GetCurrentEditor() { return g_current; }

void SetNodePosition(u64 id, f32 x, f32 y) {
  CORE_CHECK(g_current);
  NodeRecord& r = g_current->FindOrAdd(id);
  r.x = x;
  r.y = y;
}

void SetNodeSize(u64 id, f32 width, f32 height) {
  CORE_CHECK(g_current);
  NodeRecord& r = g_current->FindOrAdd(id);
  r.width = width;
  r.height = height;
}

bool GetNodeRect(u64 id, f32& minX, f32& minY, f32& maxX, f32& maxY) {
  CORE_CHECK(g_current);
  const NodeRecord* r = g_current->Find(id);
  // The four outputs stay untouched when there is no record.
  if (!r) return false;
  minX = r->x;
  minY = r->y;
  maxX = r->x + r->width;
  maxY = r->y + r->height;
  return true;
}

}  // namespace NodeCanvas

namespace NodeCanvas {

const DrawCommand* EditorContext::FindDrawn(DrawKind kind, u64 id) const {
  for (const DrawCommand& c : m_draw)
    if (c.kind == kind && c.id == id) return &c;
  return nullptr;
}

bool EditorContext::QueueDrag(u64 id, f32 dx, f32 dy) {
  // A drag is added to the stored position, so one NaN would stay in the record for good.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
  m_drags.PushBack({id, dx, dy});
  return true;
}

void Begin(const char* /*id*/) {
  CORE_CHECK(g_current && !g_current->m_drawing);
  g_current->m_draw.Clear();
  g_current->m_drawing = true;
}

void End() {
  CORE_CHECK(g_current && g_current->m_drawing && g_current->m_nodeStart == 0xFFFFFFFFu);
  g_current->m_drawing = false;
}

void DrawBackground(u32 textureBinding, u32 color) {
  CORE_CHECK(g_current && g_current->m_drawing);
  DrawCommand& c = g_current->m_draw.EmplaceBack();
  c.kind = DrawKind::Background;
  c.texture = textureBinding;
  c.color = color;
}

void Group(u64 id, const char* title, f32 width, f32 height, u32 color) {
  // A group may not sit inside an open node, because EndNode takes every command behind the node's
  // own for a pin.
  CORE_CHECK(g_current && g_current->m_drawing && g_current->m_nodeStart == 0xFFFFFFFFu);
  NodeRecord& r = g_current->FindOrAdd(id);
  r.width = width;
  r.height = height;
  DrawCommand& c = g_current->m_draw.EmplaceBack();
  c.kind = DrawKind::Group;
  c.id = id;
  c.x0 = r.x;
  c.y0 = r.y;
  c.x1 = r.x + width;
  c.y1 = r.y + height;
  c.color = color;
  CopyText(c.text, title);
}

void BeginNode(u64 id, const char* title, u32 color) {
  CORE_CHECK(g_current);
  EditorContext& e = *g_current;
  CORE_CHECK(e.m_drawing && e.m_nodeStart == 0xFFFFFFFFu);
  NodeRecord& r = e.FindOrAdd(id);
  // Several drags of one node add up: 5 and then 3 move it by 8. The index stands still after an
  // erase because another entry has taken that place.
  for (u32 i = 0; i < e.m_drags.Size();) {
    if (e.m_drags[i].id == id) {
      r.x += e.m_drags[i].dx;
      r.y += e.m_drags[i].dy;
      e.m_drags.EraseAt(i);
    } else {
      ++i;
    }
  }
  // Kept as an index, not a pointer, since the pins appended later can move the list's storage.
  e.m_nodeStart = e.m_draw.Size();
  DrawCommand& c = e.m_draw.EmplaceBack();
  c.kind = DrawKind::Node;
  c.id = id;
  c.x0 = c.x1 = r.x;
  c.y0 = c.y1 = r.y;
  c.color = color;
  CopyText(c.text, title);
}

void Pin(u64 id, PinDirection direction, const char* label) {
  CORE_CHECK(g_current);
  EditorContext& e = *g_current;
  CORE_CHECK(e.m_drawing && e.m_nodeStart != 0xFFFFFFFFu);
  // Tested after the order checks, so a misplaced call fails even with id 0.
  if (!id) return;
  // Read before the append, which can move the node's command.
  const u64 node = e.m_draw[e.m_nodeStart].id;
  DrawCommand& c = e.m_draw.EmplaceBack();
  c.kind = DrawKind::Pin;
  c.direction = direction;
  c.id = id;
  c.owner = node;
  CopyText(c.text, label);
}

void EndNode() {
  CORE_CHECK(g_current);
  EditorContext& e = *g_current;
  CORE_CHECK(e.m_drawing && e.m_nodeStart != 0xFFFFFFFFu);
  DrawCommand& node = e.m_draw[e.m_nodeStart];
  // Inputs down the left edge, outputs down the right, one row each below the title.
  u32 rows[2] = {0, 0};
  size_t widest[2] = {0, 0};
  for (u32 i = e.m_nodeStart + 1; i < e.m_draw.Size(); ++i) {
    const u32 side = static_cast<u32>(e.m_draw[i].direction);
    ++rows[side];
    widest[side] = std::max(widest[side], std::strlen(e.m_draw[i].text));
  }
  // The title or the longest input and output labels side by side, two characters apart, set the
  // width. Labels of 10 and 8 under a short title give 20 characters, so 16 + 7 * 20 = 156 units;
  // 13 characters give 107, raised to 120.
  const size_t chars = std::max(std::strlen(node.text), widest[0] + widest[1] + 2);
  const f32 width = std::max(kNodeMinWidth, kNodePadding + kNodeCharWidth * static_cast<f32>(chars));
  const f32 height = kNodeTitleHeight + kNodeRowHeight * static_cast<f32>(std::max(rows[0], rows[1]));
  node.x1 = node.x0 + width;
  node.y1 = node.y0 + height;
  u32 row[2] = {0, 0};
  for (u32 i = e.m_nodeStart + 1; i < e.m_draw.Size(); ++i) {
    DrawCommand& pin = e.m_draw[i];
    const u32 side = static_cast<u32>(pin.direction);
    const f32 x = side ? node.x1 : node.x0;
    // Rows count separately per side. The first pin's centre is 24 + 0.5 * 20 = 34 below the
    // node's top, the second's 54.
    const f32 y = node.y0 + kNodeTitleHeight + kNodeRowHeight * (static_cast<f32>(row[side]++) + 0.5f);
    pin.x0 = x - 4.0f;
    pin.x1 = x + 4.0f;
    pin.y0 = y - 4.0f;
    pin.y1 = y + 4.0f;
  }
  NodeRecord& r = e.FindOrAdd(node.id);
  r.width = width;
  r.height = height;
  e.m_nodeStart = 0xFFFFFFFFu;
}

bool Link(u64 id, u64 startPin, u64 endPin, u32 color) {
  CORE_CHECK(g_current);
  EditorContext& e = *g_current;
  CORE_CHECK(e.m_drawing && e.m_nodeStart == 0xFFFFFFFFu);
  const DrawCommand* a = startPin ? e.FindDrawn(DrawKind::Pin, startPin) : nullptr;
  const DrawCommand* b = endPin ? e.FindDrawn(DrawKind::Pin, endPin) : nullptr;
  if (!a || !b) return false;
  // Built as a local and copied in at the end, because a and b point into the draw list and an
  // append could move it under them.
  DrawCommand c;
  c.kind = DrawKind::Link;
  c.id = id;
  c.owner = startPin;
  c.other = endPin;
  c.x0 = (a->x0 + a->x1) * 0.5f;
  c.y0 = (a->y0 + a->y1) * 0.5f;
  c.x1 = (b->x0 + b->x1) * 0.5f;
  c.y1 = (b->y0 + b->y1) * 0.5f;
  c.color = color;
  e.m_draw.PushBack(c);
  return true;
}

}  // namespace NodeCanvas
