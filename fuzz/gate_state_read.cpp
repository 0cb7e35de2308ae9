// The gate's replicated record read by a replica: target open, destroyed, the health record and the
// HUD flag.
//
// Input: a flags byte (bit 0: read against a baseline), a 16-bit baseline length b, b baseline bytes,
// then the record. A failed read changes nothing the gate held; a good one keeps the obstacle masks
// within the gate's boxes and reports the destruction once.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/WorldEntities/GateEntity.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  DeltaReader reader(input);
  BitStreamDelta& delta = reader.delta;

  GateObstacles boxes;
  const GateObstacleBox box{Vec3(-1.0f, 0.0f, -1.0f), Vec3(1.0f, 2.0f, 1.0f)};
  Require(boxes.Add(box, true, false, false, "gate", 1) && boxes.Add(box, false, true, false, "gate", 2));
  GateState gate;
  HealthComponent health;
  health.resists.health = 40.0f;
  health.resists.maxHealth = 50.0f;
  bool hud = false, becameDestroyed = false;
  if (!gate.ReadNetState(delta, health, boxes, hud, becameDestroyed)) {
    Require(delta.failed && !gate.TargetOpen() && !gate.Destroyed() && !becameDestroyed && !hud);
    Require(boxes.Active() == 1u && health.resists.health == 40.0f && health.resists.maxHealth == 50.0f);
    return 0;
  }
  Require(becameDestroyed == gate.Destroyed());
  Require(boxes.Active() == (gate.Destroyed() ? 2u : 1u));
  Require(health.resists.maxHealth >= 0.0f && health.resists.health <= health.resists.maxHealth * 1.0000001f);
  bool again = true;
  DeltaReader secondReader(input);
  BitStreamDelta& second = secondReader.delta;
  if (gate.ReadNetState(second, health, boxes, hud, again)) Require(!again);
  return 0;
}
