// The level entity that owns a landscape: it reads the landscape's size and splat-map noise from its
// level element, makes the landscape object and its item in the scene's landscape list, keeps the
// object at the entity's transform, builds its collision with the entity's physics and lets go of
// the tiles' GPU resources when the physics goes. The landscape object is the landscape renderer's
// (`LandscapeObject`); this entity is its only owner. Main thread only.
//
// Level attributes: "Log2DimsInNodes" (0 to 10, 64 x 2^value units along x and z; 0 reads as 1 and
// a value outside the range or no integer is an ERROR that keeps 1), "SplatMapNoiseAmplitude" (1.0),
// "SplatMapNoiseTiling" (kept inverted: 1 / value above 0, else 1.0), "SplatMapNoiseTexture".
#pragma once
#include "Core/Text/String.h"
#include "Engine/Renderer/LandscapeObject.h"
#include "Game/Entity/BaseEntity.h"

struct PreservedAssetSet;
struct EntityDef;

class alignas(16) LandscapeEntity : public BaseEntity, private LandscapeListener {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kMaxLog2DimsInNodes = 10;
  static constexpr f32 kNodeUnits = 64.0f;

  LandscapeEntity() = default;
  ~LandscapeEntity() override;

  // The base's; with a level element the attributes above, the landscape object and its scene item.
  // An entity without GUID gets no landscape (ERROR): the landscape is keyed by it.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  bool SpawnReadsAttribute(StringView name) const override;
  // The landscape builds its collision at the entity's placement (once).
  void InitPhysics() override;
  void ReleasePhysics() override;
  // The landscape follows the entity; a placement jump is not meant for a landscape and is logged,
  // but the landscape still follows it.
  void OnTransformChanged(bool moved, const Transform& transform) override;
  // The level's precache entry: the base's, then a non-empty "SplatMapNoiseTexture".
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  LandscapeObject* Landscape() const { return m_landscape; }
  i32 Log2DimsInNodes() const { return m_log2DimsInNodes; }
  f32 NoiseAmplitude() const { return m_noiseAmplitude; }
  f32 NoiseTilingInverse() const { return m_noiseTilingInverse; }
  const String& NoiseTexture() const { return m_noiseTexture; }

 private:
  void OnLandscapeBounds(const Vec3& min, const Vec3& max) override;
  void AttachLandscape(LandscapeObject& object) override;
  void DestroyLandscapeOwner() override;
  void ReadAttributes(const XmlNode& element);
  void AddSceneItem(const XmlNode& element);

  i32 m_log2DimsInNodes = 0;  // never 0 after spawn
  f32 m_noiseAmplitude = 1.0f;
  f32 m_noiseTilingInverse = 1.0f;
  String m_noiseTexture;
  LandscapeObject* m_landscape = nullptr;
};
