// The running program's side of the skill-test track: what the track asks of this process (its role,
// the players and their cars, whom each player watches, the car's placement and hold, the hangar
// owner's name, the screen fade, the camera, the character messages and the UI's notices), and the
// track's start and stop with the level's game entities.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

namespace SkillTrackCalls {
// The user id of a "hangarOwnerUid" text: the decimal number before an optional at-sign ("42@eu"
// is 42); 0 when there is none or it does not fit 64 bits.
u64 ParseOwnerUid(StringView text);
// Installs the track's program services (start-up; again does no harm).
void Install();
void Uninstall();
// The level's game entities were activated (the track starts) or deactivated (it stops).
void OnGameEntitiesActive(bool active);
}  // namespace SkillTrackCalls
