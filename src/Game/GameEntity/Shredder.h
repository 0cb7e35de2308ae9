// `Shredder`: a box-shaped map hazard with rotating blades on its top and bottom faces, each face a
// 3 x 3 grid of cells. While something touches a cell the server checks every `rot_time` seconds (else
// every frame): each touched cell pulls the car it belongs to into the blades (a loose body is pushed
// out), lights its activation effect and damages what touched it. The touched cells, the active flag
// and the players whose own car is caught travel in the record; clients run the cell effects and the
// pulls the server announces. Main thread only.
#pragma once
#include "Core/Guid.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/SplineSoundLinks.h"

struct EntityDef;
struct PreservedAssetSet;

class alignas(16) Shredder : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr u32 kCellCount = 18;  // 0..8 the top face, 9..17 the bottom face
  static constexpr u32 kQueryMask = 0x20000003u;
  static constexpr u32 kDamageFlags = 0x408u;
  static constexpr i32 kSoundChannel = 4;
  static constexpr u32 kNotifyPull = 0;

  Shredder();
  ~Shredder() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // The player slot's current car, installed by the layer that keeps the player table (none: no
  // player's car is known, so no bit of the caught mask is set).
  using PlayerCar = EngineEntity* (*)(u32 slot);
  static void InstallPlayerCar(PlayerCar lookup) { s_playerCar = lookup; }

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void Remove() override;
  void DebugInfo(void* view) override;
  // Notification 0: the victim's network id + 1 (compact index) and the cell (8 bits); the pull runs here.
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The cell points and half size from the local bounds.
  void ComputeCells();
  // One check of both faces (server).
  void Check();
  // The velocity change of one pull at the cell's point; `reversed` pushes out.
  void Pull(EngineEntity* entity, u32 cell, bool reversed);
  void SetCellEffect(u32 cell, bool on);
  // True drops the candidate: what is going away or cannot be damaged, and the shredder itself.
  bool ShredderFilter(EngineEntity* candidate) const;

  const Vec3& CellPoint(u32 cell) const { return m_cells[cell]; }
  const Vec3& CellHalfSize() const { return m_cellHalf; }
  bool Active() const { return m_active; }
  bool CellActive(u32 cell) const { return m_cellActive[cell]; }
  u32 CaughtPlayers() const { return m_caught; }
  f64 NextCheckTime() const { return m_nextCheck; }
  f32 RotTime() const { return m_rotTime; }
  f32 Damage() const { return m_damage; }
  f32 RetractionVelocity() const { return m_retraction; }

  Guid m_splineSoundGuid;  // "splineSound"

 private:
  // What the spline sound it is linked to asks: working while something is caught, heard by the
  // players whose own car is.
  class SplineMachine final : public SplineSoundMachine {
   public:
    explicit SplineMachine(const Shredder& s) : m_shredder(s) {}
    bool IsWorking() const override { return m_shredder.m_active; }
    u32 AffectedSlots() const override { return m_shredder.m_caught; }

   private:
    const Shredder& m_shredder;
  };

  static PlayerCar s_playerCar;
  SplineMachine m_splineMachine{*this};
  void SetActiveSound(bool on);

  Vec3 m_cells[kCellCount];
  Vec3 m_cellHalf;
  EntityHandle m_cellEffects[kCellCount];
  f64 m_nextCheck = 0.0;
  f32 m_rotTime = 0.1f;
  f32 m_damage = 0.0f;
  f32 m_retraction = 1.0f;
  bool m_active = false;
  bool m_cellActive[kCellCount] = {};
  u32 m_caught = 0;
};
