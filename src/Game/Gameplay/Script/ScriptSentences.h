// The voice lines that hand script tables to the sentence system, and what the info tables ask of
// the running game: the perfect shot's table names its target car ("target"), a commander sentence
// at the end of a battle carries the gameplay table with its win reason, and the car and kill answers
// of the car info table come from the car and the battle rules. The sentence system's line player
// (installed by the sentence subsystem) decides what is heard. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class Dict;
class EngineEntity;

namespace ScriptSentences {
constexpr u32 kTeamPerfectShot = 35;

// TEAM_PERFECT_SHOT with "target" = the hit car, when the shooter's slot car is the local player's
// entity and the two are enemies.
void PlayPerfectShot(i32 playerIndex, EngineEntity* hitCar);
// The commander sentence with event.gameplay (the rules' mode, definition, mission and queue) and
// event.gameplay.winReason from the params' "winReason".
void PlayCommanderSentence(const char* name, const Dict& params);

// The rules' commander sentences and the info tables' car and kill answers.
void Install();
void Remove();
}  // namespace ScriptSentences
