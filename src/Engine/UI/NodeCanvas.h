// The node-graph canvas of the developer tools: one context per graph document, holding where each
// canvas node (by its 64-bit id) sits and how large it was last drawn. Placing a node creates its
// record when it has none; a node's rectangle is its position plus its last drawn size. The context
// in use is one process-wide setting: code that places or reads nodes makes its document's context
// current first and clears it afterwards. The configuration names no settings file, so the canvas
// keeps nothing on disk. Main thread only; this build draws nothing.
#pragma once
#include <unordered_map>

#include "Core/Base/Types.h"

namespace NodeCanvas {

struct Config {
  const char* settingsFile = nullptr;  // never set by the tools: no canvas state on disk
};

struct NodeRecord {
  f32 x = 0.0f, y = 0.0f;
  f32 width = 0.0f, height = 0.0f;
};

class EditorContext {
 public:
  explicit EditorContext(const Config& config) : m_config(config) {}
  const Config& GetConfig() const { return m_config; }
  NodeRecord* Find(u64 id);
  NodeRecord& FindOrAdd(u64 id) { return m_nodes[id]; }
  u32 NodeCount() const { return static_cast<u32>(m_nodes.size()); }

 private:
  Config m_config;
  std::unordered_map<u64, NodeRecord> m_nodes;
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

}  // namespace NodeCanvas
