// The placed entities of a map: "scene.mxml" (the level editor's) and "scene_generated.mxml" (the
// tools'), each an "EntityContainer" of "Entity" elements. `Load` reads both, drops what the level's
// content filter rejects and sorts the rest into entities that must exist when the level starts
// (created by the level loader, then `FinishImmediate`) and entities that may come a little later:
// their assets are requested in one batch, and once the asset holder has them `Update` creates them,
// at most 16 per game-logic update, the list's last block first. Without a preload box (a hangar's
// loading optimisation) every entity is immediate.
//
// One loader per game logic; main thread only. The elements point into the loader's documents, which
// stay until `Reset`.
#pragma once
#include <memory>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Entity/PrecacheHandlers.h"

struct ClassDescriptor;
struct EntityDef;
class EngineEntity;
class EntityContainer;
class EntityDefTable;

// Where the assets of the deferred entities are requested and whose readiness the loader waits for.
class SceneAssetHolder {
 public:
  virtual ~SceneAssetHolder() = default;
  virtual void Add(const PreservedAssetSet& set, u32 a, u32 b, u32 c) = 0;
  virtual bool IsReady(u32 flags) const = 0;
};

struct ScenePreloadBox {
  Vec3 minimum;
  Vec3 maximum;
  bool set = false;
};

struct SceneLevelParams {
  StringView gameplay;  // the gameplay's filter name
  i32 environment = -1;
  const u32* festivals = nullptr;
  u32 festivalCount = 0;
  bool networked = false;  // host, client or replay: network entities are always immediate
};

struct SceneEntityEntry {
  const EntityDef* def = nullptr;  // null only while no definitions table exists
  XmlNode element;
};

// One scene entity into `container` (`EntityContainer::ReadEntityFromXml`); a game entity then takes the
// attributes of its element that its Spawn does not read through its SetAttribute (a trigger's heights,
// a clip's geometry, a joint's ends). Null when the container refused it.
EngineEntity* SpawnSceneEntity(EntityContainer& container, const SceneEntityEntry& entry);

enum class SceneLoadState : u32 {
  Idle = 0,
  Loaded = 1,
  DeferredPending = 2,
  DeferredLoadingAssets = 3,
  DeferredCreating = 4,
  Done = 5,
};

class SceneEntitiesLoader {
 public:
  static constexpr u32 kCreatesPerUpdate = 16;
  static constexpr u32 kReadyFlags = 133;

  // The box of the element named "HangarLoadOptimizer" of a scene file: its position, plus and minus
  // its scale (the entity's unit bounds); not set without such an element.
  static ScenePreloadBox HangarPreloadBox(const XmlDocument& scene);

  // The state must be Idle (a broken invariant otherwise). False when an element named an unknown
  // definition, a file is there but does not parse (none of its entities are taken) or the folder
  // climbs out of the maps with "..". A missing "scene.mxml" is logged and loads nothing.
  // `useHangarBox`: without a `box`, the scene's own "HangarLoadOptimizer" element gives it.
  bool Load(StringView mapFolder, const EntityDefTable* defs, PreservedAssetSet& assets, const SceneLevelParams& params,
            const ScenePreloadBox* box, bool useHangarBox = false);
  std::vector<SceneEntityEntry>& ImmediateEntries() { return m_immediate; }
  const std::vector<SceneEntityEntry>& DeferredEntries() const { return m_deferred; }
  // After the level loader created the immediate entries: empties them, DeferredPending or Done.
  void FinishImmediate();
  // The deferred phase's step; entities are made in `container` (none: they are dropped uncreated).
  // Returns the number created.
  u32 Update(EntityContainer* container, SceneAssetHolder* holder);
  bool IsDone() const { return m_state == SceneLoadState::Idle || m_state == SceneLoadState::Done; }
  SceneLoadState State() const { return m_state; }
  // The parsed scene files of the level, kept until Reset: 0 "scene.mxml", 1 "scene_generated.mxml";
  // empty when the file was missing or did not parse, null before a load.
  const XmlDocument* Document(u32 slot) const { return slot < 2 ? m_docs[slot].get() : nullptr; }
  void Reset();

 private:
  enum Read : u8 { kReadMissing, kReadOk, kReadBroken };
  Read ReadFile(u32 slot, StringView folder, const char* name, bool required);
  bool IsImmediate(const EntityDef& def, const XmlNode& element, const ScenePreloadBox* box, bool networked) const;

  std::unique_ptr<XmlDocument> m_docs[2];
  std::vector<SceneEntityEntry> m_immediate;
  std::vector<SceneEntityEntry> m_deferred;
  std::vector<const ClassDescriptor*> m_immediateClasses;  // the registered always-immediate classes
  SceneLoadState m_state = SceneLoadState::Idle;
};
