#include "Engine/UI/NodeCanvas.h"

#include "Core/Base/Assert.h"

namespace NodeCanvas {
namespace {
EditorContext* g_current = nullptr;
}

NodeRecord* EditorContext::Find(u64 id) {
  auto it = m_nodes.find(id);
  return it == m_nodes.end() ? nullptr : &it->second;
}

EditorContext* CreateEditor(const Config& config) { return new EditorContext(config); }

void DestroyEditor(EditorContext* context) {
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
  if (!r) return false;
  minX = r->x;
  minY = r->y;
  maxX = r->x + r->width;
  maxY = r->y + r->height;
  return true;
}

}  // namespace NodeCanvas
