// How a physic mine draws the bots' attention: the bot cars of its scene (those whose controller drove
// them at their last think), whether a bot's brain already targets the mine or something nearer to it
// than the mine, and making a bot target the mine (its current and primary enemy). Main thread only.
#pragma once

class EngineEntity;

namespace PhysicMineAggro {
void Install();
void Remove();
// The slots' answers, for the tests.
bool KeepsTarget(EngineEntity& car, EngineEntity& mine);
void SetTarget(EngineEntity& car, EngineEntity& mine);
}  // namespace PhysicMineAggro
