// Net states of projectiles, the launch state of ballistic shots and the heat (calcination) block of
// cars and parts from peer bytes, one after another until the stream fails, without a baseline. A record that is taken decodes to a
// finite placement with a unit rotation and a finite speed, and to heat levels within [-1, 1] with
// finite holds, and to a finite launch state with its damping in [0, 1], and a sticky bomb's group and finite timer; a refused one leaves the stream marked failed.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "FuzzSupport.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/Ballistics.h"
#include "Game/Projectile/Calcination.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/StickyBomb.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ReadRecordStream(data, size, [](BitStreamDelta& rd) {
    ProjectileNetRecord r;
    if (!ReadProjectileNetRecord(rd, r)) {
      Require(rd.failed);
      return false;
    }
    Require(r.transform.position.IsValid() && r.transform.rotation.IsUnit() && std::isfinite(r.speed));
    CalcinationComponent c;
    if (!ReadCalcinationNetState(c, rd, 10.0, 20.0)) return false;
    Require(c.current >= -1.0f && c.current <= 1.0f && c.target >= -1.0f && c.target <= 1.0f);
    Require(std::isfinite(c.switchTimeDown) && std::isfinite(c.switchTimeUp));
    BallisticLaunchState b;
    SnapshotContext context;
    context.serverTime = 30.0;
    if (!b.Read(rd, context, 10.0)) {
      Require(rd.failed);
      return false;
    }
    Require(b.launchPosition.IsValid() && b.launchVelocity.IsValid() && std::isfinite(b.gravityMultiplier));
    Require(b.damping >= 0.0f && b.damping <= 1.0f && std::isfinite(b.launchTime));
    StickyBombNetRecord bomb;
    // The reader knows how many spell entries (aura ids) its own bomb has: none, one or two.
    bomb.auraCount = rd.ReadU8() % (StickyBombNetRecord::kMaxAuras + 1);
    if (rd.failed) return false;
    if (!ReadStickyBombNetRecord(rd, bomb)) {
      Require(rd.failed);
      return false;
    }
    Require(bomb.relationshipGroup >= 0 && bomb.relationshipGroup < 65 && std::isfinite(bomb.bombTime));
    return true;
  });
  return 0;
}
