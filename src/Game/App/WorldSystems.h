// The game world's long-lived systems: created by `GameLogic::Init`, destroyed by
// `GameLogic::Shutdown` and reset between levels by `GameLogic::ResetLevel`, always in a fixed order.
//
// Held here so far: the relationship table (published to scripts as the global "RelationshipTable"),
// the entity definition table and the game materials (with their physics materials, registered with
// the physics module as its material table). A definition or material table a caller installed
// beforehand is kept and left to its owner; the ones made here are installed and removed again. The systems of later
// subsystems take their places in the order as they land.
//
// Main thread only.
#pragma once

class GameMaterialManager;

namespace GameLogic {
// Creating them while they exist is a broken invariant.
void CreateWorldSystems();
// Nothing when they do not exist.
void DestroyWorldSystems();
// Every system back to its state between levels; requires them to exist.
void ResetWorldSystems();
bool WorldSystemsCreated();
// The game materials made with the systems; null without them or when a caller's table was kept.
const GameMaterialManager* GameMaterials();
}  // namespace GameLogic
