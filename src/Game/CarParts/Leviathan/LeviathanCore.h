// The core of a leviathan vehicle: it burns its own car. Every part of the car within a radius of the
// core, and the car itself, takes calcination over time; the car's cooler parts ("is_leviathan_cooler")
// hold the fire down, so the radius and the rate grow from their minima towards their maxima as the
// coolers are shot off. The server burns; every copy shows the core's "work_effect", whose parameter
// follows the replicated cooler ratio. Main thread only.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Game/Car/CarPart.h"

struct PreservedAssetSet;

class LeviathanCore : public CarPart {
 public:
  static ClassDescriptor s_class;
  LeviathanCore();
  ~LeviathanCore() override;

  static constexpr f32 kTickSeconds = 0.5f;
  static constexpr f32 kHoldSeconds = 5.0f;

  struct Victim {
    i32 entityId = 0;  // the entity's handle
    f32 rate = 0.0f;
    f32 lastTime = 0.0f;
    f64 nextTime = 0.0;
  };

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The part parameters were read (`recount`: the car counts its coolers afresh as the baseline):
  // the cooler ratio, the radius and rate and the victims are rebuilt. A client copy keeps its state.
  void ReadPartParams(bool recount);
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  u32 BaselineCoolerCount() const { return m_baselineCoolerCount; }
  f32 CoolerRatio() const { return m_coolerRatio; }
  f32 Radius() const { return m_radius; }
  f32 Rate() const { return m_rate; }
  const InlineVector<Victim, 64>& Victims() const { return m_victims; }
  EntityHandle WorkEffect() const { return m_workEffect; }

 private:
  u32 CountCoolers(const Car& car) const;
  void AddVictim(const EngineEntity& entity, f32 radiusSq, f32 rate, f64 now);
  void UpdateWorkEffect();
  void Burn(f64 now);

  u32 m_baselineCoolerCount = 0;
  f32 m_coolerRatio = 0.0f;
  f32 m_minRadius = 0.0f;
  f32 m_minRate = 0.0f;
  f32 m_maxRadius = 0.0f;
  f32 m_maxRate = 0.0f;
  InlineVector<Victim, 64> m_victims;
  bool m_hasWorkEffect = false;
  u32 m_workEffectName = 0;
  EntityHandle m_workEffect = kNoEntityHandle;
  // Derived at each rebuild (kept for the queries).
  f32 m_radius = 0.0f;
  f32 m_rate = 0.0f;
  // The car's cooler count the last rebuild saw: a change is the car reading its part parameters
  // again (a cooler was shot off or came back).
  i32 m_seenCoolers = -1;
};

LeviathanCore* AsLeviathanCore(EngineEntity* entity);
// The class and its precache callback (from the game logic's start-up).
void RegisterLeviathanCore();
