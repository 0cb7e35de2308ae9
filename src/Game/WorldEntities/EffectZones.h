// Two presentational map entities: an `AreaEffectZone` box gives the camera inside it its area and
// screen effect (and may switch the environment's global camera effect off); a `RandomEffectZone` area
// keeps spawning a particle effect at random points inside it at randomised intervals and names the
// camera area effect inside its outline. Neither is replicated nor touches the game.
//
// Main thread only. Every live zone is in its class's list; the camera effects ask `ZonesAt`.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/GameEntity/UnorderedObjectList.h"

class EntityWorld;
struct EffectZonesAt;

class AreaEffectZone : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr u32 kDebugColour = 0xffc08080u;

  AreaEffectZone();
  ~AreaEffectZone() override;
  static const Vector<AreaEffectZone*>& All();
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;

  // The point in the zone's frame lies within its box, faces included.
  bool Contains(const Vec3& point) const;
  // The first zone of the list (of that world) holding the point, or null.
  static AreaEffectZone* FindAt(const EntityWorld* world, const Vec3& point);

  String m_areaEffect;    // "areaEffect"
  String m_screenEffect;  // "screenEffect"
  bool m_turnOffGlobalEffect = false;  // "turnOffGlobalEffect"

 private:
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<AreaEffectZone, &AreaEffectZone::m_listIndex>;
};

class RandomEffectZone : public PathObject {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr f32 kMinPeriod = 0.1f;  // s, the shortest interval

  RandomEffectZone();
  ~RandomEffectZone() override;
  static const Vector<RandomEffectZone*>& All();
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // The path's spawn, its area built.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // One effect at a random point of the area when its time has come.
  void Think() override;
  // The interval after a spawn, from one draw of the shared generator.
  f64 NextInterval() const;

  String m_effectName;      // "effectName"
  String m_areaEffect;      // "areaEffectName"
  f32 m_spawnPeriod = 10.0f;           // s, "spawnPeriod"
  f32 m_spawnPeriodVariation = 1.0f;   // s, "spawnPeriodVariation"
  f32 m_maxEffectViewDistance = 100.0f;  // m, "maxEffectViewDistance" (kept only)
  f64 nextSpawnTime = 0.0;             // game time

 private:
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<RandomEffectZone, &RandomEffectZone::m_listIndex>;
};

namespace EffectZones {
// The camera effects' question: the area zone's effects at the point, then the first random zone
// with an area effect whose outline holds it.
void ZonesAt(const EntityWorld* world, const Vec3& point, EffectZonesAt* out);
}  // namespace EffectZones
