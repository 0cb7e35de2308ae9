// `CablePath`: a sagging cable hung along the points of a level path, one segment entity (the cable
// model, its "joint1".."jointN" bones bent into a parabola) per pair of points. A script sets it on
// fire ("SV_BurnCables"): it burns from the first segment to the last, one every `burn_time` seconds,
// with a travelling fire effect, and burnt segments disappear. Only the burn's start time travels, so
// a late client hides at once what has burnt. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Text/String.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/GameEntity/PathObject.h"

struct EntityDef;
struct PreservedAssetSet;
struct RenderModel;
class XmlNode;

// The joints of one segment from `start` to `end` (path-local) with weight `weight`: `jointCount`
// model-space matrices (row 2 along the cable, row 3 the position) and the segment's bounds around
// them, 0.05 larger each way. Nothing is written for fewer than 2 joints.
void PoseCableJoints(const Vec3& start, const Vec3& end, u32 jointCount, f32 weight, Matrix4* out, Vec3& boundsMin,
                     Vec3& boundsMax);
// The point at fraction f of a segment between joint positions a and b, with the same sag.
Vec3 CableSagPoint(const Vec3& a, const Vec3& b, f32 f, f32 weight);

class alignas(16) CablePath : public PathObject {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  static constexpr u32 kMaxPoints = 255;
  static constexpr f32 kMinBurnTime = 1.0f;     // seconds per segment
  static constexpr f32 kMaxBurnTime = 1000.0f;  // seconds per segment
  static constexpr f32 kGlow[4] = {1.0f, 0.0863f, 0.0118f, 7.071f};  // the burning edge's colour and strength
  static constexpr f64 kResyncSeconds = 0.5;    // a start time that moves less is not taken

  CablePath();
  ~CablePath() override;
  CablePath(const CablePath&) = delete;
  CablePath& operator=(const CablePath&) = delete;

  // The base setter; "cable_weight" rebuilds the segments.
  bool SetAttribute(StringView name, StringView text) override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // A cable has no body.
  void InitPhysics() override {}
  void Think() override;
  void Remove() override;
  // The path's, then the segments are rebuilt.
  void UpdatePoints(bool recreatePhysics) override;
  // Only the burn start time.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // "SV_BurnCables": the authority starts the burn now; a client copy refuses (ERROR) and changes
  // nothing.
  bool BurnCables();
  // The base precache, the cable model and the burning effect.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  void RebuildSegments();
  u32 SegmentCount() const { return m_segments.Size(); }
  EntityHandle SegmentAt(u32 i) const { return m_segments[i]; }
  // The burn amount of a segment's material: 1 intact, falling to 0 while it burns.
  f32 SegmentBurnAmount(u32 i) const { return m_burnAmounts[i]; }
  u32 BurntCount() const { return m_burntCount; }
  u32 JointCount() const { return m_jointBones.Size(); }
  EntityHandle BurningEffect() const { return m_burningEffect; }

  f32 m_weight = 30.0f;       // "cable_weight": a segment's middle hangs weight / 4 low
  f32 m_burnTime = 1.0f;      // "burn_time", seconds per segment
  f64 m_burnStartTime = 0.0;  // game time; 0: not burning

 private:
  void DestroySegments();
  // The segment's burn amount, and its scene item's dissolve look with that progress and the glow.
  void SetSegmentBurn(u32 i, f32 amount);
  void ShowSegment(u32 i);
  void HideSegment(u32 i);
  void PoseSegment(EngineEntity& segment, const Vec3& start, const Vec3& end);
  void RestoreAll();
  Vec3 SegmentJointPosition(u32 segment, u32 joint) const;
  void PlaceEffect(u32 current, f32 f);
  void DestroyEffect();

  RenderModel* m_model = nullptr;
  Vector<i32> m_jointBones;
  Vector<EntityHandle> m_segments;
  Vector<f32> m_burnAmounts;
  Vector<Matrix4> m_jointScratch;
  u32 m_burntCount = 0;
  String m_burningEffectName;
  EntityHandle m_burningEffect = kNoEntityHandle;
};
