// `DefPreviewHooks`: what a class adds when one of its definitions is shown outside a battle (UI model
// previews, item icons, the garage editor). A part that stands for a level entity ("replaceable_spawn_def")
// is shown through the hooks of that entity's class: the preview builder dresses the spawned preview
// entity, the precache hook names what the preview loads, and the editor bounds hook gives the part the
// entity's placement body. Classes register at start-up; rows are looked up by exact class (callers walk
// the class chain themselves, as more than one class on it may add to a preview). Main thread only.
#pragma once
#include "Core/Base/Types.h"

struct ClassDescriptor;
struct EntityDef;
struct PreservedAssetSet;
class EngineEntity;
class ScriptTable;

using DefSpawnPreviewHook = void (*)(EngineEntity& entity, const ScriptTable& definition, i32 stage);
using DefPreviewPrecacheHook = void (*)(PreservedAssetSet& set, const EntityDef& def);
// True when the entity's placement body was made here.
using DefEditorBoundsHook = bool (*)(EngineEntity& entity, const EntityDef& def);

struct DefPreviewHookRow {
  DefSpawnPreviewHook spawnPreview = nullptr;
  DefPreviewPrecacheHook precache = nullptr;
  DefEditorBoundsHook editorBounds = nullptr;
};

namespace DefPreviewHooks {
constexpr u32 kMaxClasses = 1024;
// The class must be registered and its id below kMaxClasses; an empty row unregisters.
void Register(const ClassDescriptor& cls, const DefPreviewHookRow& row);
// The class's own row; null when it registered none.
const DefPreviewHookRow* Find(const ClassDescriptor& cls);
}  // namespace DefPreviewHooks
