// Soft walls and forbidden areas: level entities that keep vehicles out of parts of a map without hard
// walls. `SoftWallBox` (a box whose body does not collide) and `SoftWallVolume` (a trigger volume's
// prism) slow a `Car` that presses into them with a one-row velocity constraint per car, which the
// physics step resolves with everything else; `ForbiddenArea` has no physics and only answers which
// area a point lies in. Soft walls act on cars only.
//
// The constraints are owned by the wall's contact records and never outlive either side: removing a
// wall destroys its constraints, and the destruction of a car's body drops every wall's constraint on
// it (a destroy callback registered with the first one), leaving the record to its end or leave.
//
// Main thread only (entity notifications and queries); the physics step reads the constraints.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"
#include "Game/WorldEntities/TriggerVolume.h"

class DebugDrawView;
class SoftWallConstraint;
struct RigidObject;

// The intensity of a soft wall's row at depth `depth`: 1 − depth / maxDepth, held at or above `floor`;
// exactly 0 when `maxDepth` is not above 0 (or the result is not a number).
f32 SoftWallIntensity(f32 depth, f32 maxDepth, f32 floor);

struct SoftWallContact {
  EntityHandle car = kNoEntityHandle;
  RigidObject* body = nullptr;               // the car's body the constraint holds
  SoftWallConstraint* constraint = nullptr;  // null when it could not be made, or the body went
};

// One wall's records, at most one per car, found by the car's handle.
class SoftWallContacts {
 public:
  SoftWallContacts();
  ~SoftWallContacts();
  SoftWallContacts(const SoftWallContacts&) = delete;
  SoftWallContacts& operator=(const SoftWallContacts&) = delete;

  SoftWallContact* Find(EntityHandle car);
  // A record for `car` with a constraint on its main body along `direction` (approach speed
  // |v · direction| from the car's velocity now); a car that has a record already keeps it.
  void Add(EngineEntity& car, const Vec3& direction, f32 intensity);
  // The intensity, and the direction when `direction` is given; nothing without a constraint.
  void Update(SoftWallContact& record, f32 intensity, const Vec3* direction);
  // Destroys the car's constraint and drops its record (the last record fills the hole).
  void Remove(EntityHandle car);
  // Destroys every constraint and drops every record.
  void Clear();
  const Vector<SoftWallContact>& Records() const { return m_records; }

 private:
  static void OnBodyDestroyed(void* body);
  Vector<SoftWallContact> m_records;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<SoftWallContacts, &SoftWallContacts::m_listIndex>;
};

class ForbiddenArea : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  ForbiddenArea();
  ~ForbiddenArea() override;

  // The first listed area whose scaled, placed local box holds `p` (faces included), or null. An
  // area with a zero scale component holds nothing.
  static ForbiddenArea* FindAt(const Vec3& p);
  bool Contains(const Vec3& p) const;

  // Five white arrows and a translucent box over the region, then the engine's drawing.
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;
  static constexpr u32 kArrowColour = 0xFFFFFFFFu;
  static constexpr u32 kBoxColour = 0x20FFFFFFu;

 private:
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<ForbiddenArea, &ForbiddenArea::m_listIndex>;
};

class SoftWallBox : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr u32 kGroup = 4;

  SoftWallBox();
  ~SoftWallBox() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // A static box of the scaled local bounds in soft-wall contact mode; nothing without collision.
  void InitPhysics() override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // Begin, continue and end of a car's contact with the wall's body.
  void OnCollision(const ContactEvent& event, u32 side, u32 otherSide) override;
  // The wall's constraints go with it.
  void Remove() override;
  // The engine's drawing, then a translucent box over the region.
  void DebugInfo(void* view) override;

  // Whether any listed box wall overlaps the axis-aligned box.
  static bool OverlapsBox(const Aabb& box);
  OrientedBox Region() const;
  const SoftWallContacts& Contacts() const { return m_contacts; }

  f32 m_maxPenetrationDepth = 0.0f;
  bool m_updateContactNormal = false;

 private:
  SoftWallContacts m_contacts;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<SoftWallBox, &SoftWallBox::m_listIndex>;
};

class SoftWallVolume : public TriggerVolume {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;

  SoftWallVolume();
  ~SoftWallVolume() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  void OnTriggerEnter(EngineEntity* other) override;
  void OnTriggerLeave(EngineEntity* other) override;
  void OnTriggerStay(EngineEntity* other) override;
  // The wall's constraints go with it.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Remove() override;
  // The level editor's inner contour follows the path and the depth.
  void UpdatePoints(bool recreatePhysics) override;
  void Think() override;

  // In the level editor, with a depth above 0: the outline inset by the depth, each corner where the
  // two moved edges meet, kept when it is at least the depth from every edge and inside the volume;
  // emptied when it is no valid polygon. Empty otherwise.
  void BuildInnerContour();
  const Vector<Vec4>& InnerContour() const { return m_innerContour; }

  // Whether any listed volume overlaps the axis-aligned box: by the heights, then an outline point
  // inside the box, then a corner of the box (at a height within the prism) inside the volume.
  static bool OverlapsBox(const Aabb& box);
  const SoftWallContacts& Contacts() const { return m_contacts; }

  f32 m_maxPenetrationDepth = 0.0f;
  bool m_updateContactNormal = false;

 private:
  SoftWallContacts m_contacts;
  Vector<Vec4> m_innerContour;
  f32 m_contourDepth = 0.0f;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<SoftWallVolume, &SoftWallVolume::m_listIndex>;
};
