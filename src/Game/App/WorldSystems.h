// The game world's long-lived systems: created by `GameLogic::Init`, destroyed by `GameLogic::Shutdown`
// and reset between levels by `GameLogic::ResetLevel`, always in one fixed order (WorldSystems.cpp lists
// it step by step). Each system is one global pointer, null while it does not exist; creating one that
// exists is a broken invariant.
//
// Held here besides the other modules' systems: the relationship table (published to scripts as the
// global "RelationshipTable"), the entity definition table and the game materials (with their physics
// materials, registered with the physics module as its material table). A definition or material table
// a caller installed beforehand is kept and left to its owner. The navigation modifiers' list and the
// main entity world's impact decals (made only when the game logic's main world exists) are made and
// dropped here in their places; the auto-remove list and the "LogicEntityMover" movers are still made,
// reset and dropped with that world by the game logic itself.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class GameMaterialManager;
class ImpactDecalManager;
class SceneDecalServices;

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
// Re-reads the game materials made with the systems in place; false without them (or with a caller's
// table) and when the script could not be read.
bool ReloadGameMaterials();
// The main world's impact decals and their scene; null while the systems or the main world do not exist.
ImpactDecalManager* WorldImpactDecals();
SceneDecalServices* WorldDecalScene();
// The client's per-frame samples are taken while the systems exist.
bool ClientSamplingEnabled();

// Releases the frame hands on until a later frame: render objects (released by the renderer) and
// asset references (by their managers), each list in the order they came. Kept while the systems exist;
// a reset or the destruction releases what is still listed.
enum DeferredReleaseKind : u32 { DEFERRED_RELEASE_RENDER = 0, DEFERRED_RELEASE_ASSET = 1 };
using DeferredReleaseFn = void (*)(void* object);
// `release` must not be null; without the systems the object is released at once.
void DeferRelease(DeferredReleaseKind kind, void* object, DeferredReleaseFn release, u32 frame);
// Releases the entries whose frame number is not greater than `frame`, render objects first; the others
// keep their order.
void RunDeferredReleases(u32 frame);
u32 DeferredReleaseCount(DeferredReleaseKind kind);

// Told the name of each system as the three orders reach it (tests); null: nobody.
using WorldSystemsTrace = void (*)(const char* step);
void SetWorldSystemsTrace(WorldSystemsTrace trace);
}  // namespace GameLogic
