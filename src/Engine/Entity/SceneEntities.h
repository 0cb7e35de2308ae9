// The engine's scene entity classes as the class registry knows them: their place in the class tree,
// their allocators and the preload hooks that report the resources a level element of the class will
// need. What each class does comes with the class (lights, decals, flares and beams, effects,
// environment entities, reflection probes).
#pragma once
#include "Core/Base/Types.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EnvironmentEntities.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Entity/ReflectionProbeEntities.h"

struct EntityDef;
class XmlNode;

#define DURN_SCENE_ENTITY_CLASS(Name, Base) \
  class Name : public Base {                \
   public:                                  \
    static ClassDescriptor s_class;         \
  }
DURN_SCENE_ENTITY_CLASS(BeamEntity, EngineEntity);
#undef DURN_SCENE_ENTITY_CLASS

// A flare (halo) placed in a level. Its rows: the "start_disabled" field and the "Enable" and
// "Disable" actions, which show and hide it.
class FlareEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  bool m_startDisabled = false;  // the flare starts hidden
};

// An engine entity that exists to carry an animation: it gets its EntityAnimationComponent when it
// spawns.
class AnimSequencer : public EngineEntity {
 public:
  static ClassDescriptor s_class;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;

  u32 m_sequenceCounter = 0;
  bool m_sequenceEnabled = true;
};

class DecalContainer;

// A projected decal: the unit box around its origin, no preset until one is set. A decal of a
// definition takes its preset ("decalPresetId"), draw layer ("layer") and opacity ("opacity") from it
// and keeps one item in its scene's decal container, made from the preset at spawn; its box follows
// the entity (the entity's local bounds scaled), and the item goes with the entity.
class DecalEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;
  DecalEntity() {
    m_localBoundsMin = Vec3(-0.5f, -0.5f, -0.5f);
    m_localBoundsMax = Vec3(0.5f, 0.5f, 0.5f);
  }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The draw layer; an existing scene decal takes the new order at once.
  void SetLayer(i32 layer);
  // The scene decal made anew from the preset and the entity's values; none without a preset.
  void RecreateDecal();
  // The decal's item container while it has an item, else null.
  DecalContainer* Items() const;

  i32 m_presetIndex = -1;  // the preset id, -1 for none
  i32 m_secondIndex = -1;
  i32 m_layer = 0;
  i32 m_sublayer = 0;
  f32 m_opacity = 1.0f;
};

// Receives the resources a level element will need before it is created.
class ResourceCollector {
 public:
  virtual ~ResourceCollector() = default;
  virtual void AddModel(u32 modelNameId, const SkinRequest& skin) = 0;
  // A particle effect by name (NameTable id) and a file by path; collectors that preload neither
  // ignore them.
  virtual void AddParticleEffect(u32 effectNameId) {}
  virtual void AddFile(StringView path) {}
};

using PreloadHook = void (*)(ResourceCollector& collector, const EntityDef& def, const XmlNode* element);

namespace PreloadHooks {
// The hook of a class id, null for none.
PreloadHook Get(u16 classId);
void Set(u16 classId, PreloadHook hook);
}  // namespace PreloadHooks

// The default hook: the (model, skin) pairs spawning the element will need: in the editor the
// definition's "editor_model"; the definition's model and skin; an explicit "Model" of the element
// with its explicit "Skin", or the definition's model again with an explicit other "Skin".
void CollectModels(ResourceCollector& collector, const EntityDef& def, const XmlNode* element);
