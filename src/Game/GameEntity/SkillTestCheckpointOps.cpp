/*
 * Keeps one table of checkpoint callbacks, built on the first call with null pointers that callers
 * must test.
 */
#include "Game/GameEntity/SkillTestCheckpointOps.h"

SkillTestCheckpointOps& SkillTestCheckpoints() {
  static SkillTestCheckpointOps ops;
  return ops;
}
