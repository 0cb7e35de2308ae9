// The running level as the ground navigation mesh reads it: terrain and props through the landscape
// services, the ground bound, links and generator through the navigation markers, flood sources from
// the generator and the spawn spots of the scene files, area volumes from water, clips, forbidden
// areas and soft walls, static bodies from the level's physics world, gate
// obstacles, and the hashes the stored file is checked against. Installed into the navigation system
// by the world set-up, with the tile caches the navigation modifiers mark. Main thread.
#pragma once
#include "Core/Text/FilePath.h"
#include "Game/AI/Navigation/NavLevelSource.h"

class EntityDefTable;
class XmlDocument;
struct ClassDescriptor;

class NavigationLevel : public NavLevelSource {
 public:
  static NavigationLevel& Instance();
  // The level folder being loaded (its name goes into the generation's messages).
  void SetLevelFolder(StringView folder) { m_folder = FilePath(folder); }

  const NavTerrain* Terrain() override;
  bool LandscapeLoaded() override;
  bool GroundBound(Aabb& out) override;
  void CollectAreaVolumes(NavGenerationData& data, bool useWater) override;
  void CollectTileBodies(const f32* bmin, const f32* bmax, bool respectModifiers, i32 kind,
                         NavGenerationData& data) override;
  void FindFloodSources(Vector<Vec3>& out) override;
  void CollectLinks(Vector<NavTileCacheMeshProcess::GroundLink>& ground, Vector<NavLinkRecord>& air) override;
  u32 LevelContentHash() override;
  u32 WorldCollisionHash() override;
  StringView MapName() override { return m_folder.View(); }
  bool ObstacleBoxes(u32 entity, Vector<NavObstacleBox>& out) override;
  void ObstacleEntities(Vector<u32>& out) override;
  void RecordObstacle(u32 entity, const NavEntityObstacle& obstacle) override;
  void EntityObstacles(u32 entity, Vector<NavEntityObstacle>& out) override;
  void QueueModifierTiles(i32 kind, NavMeshLayer& layer) override;
  // The static obstacles announced to the navigation system as they came, over the program's run.
  static u32 AnnouncedObstacles();

  // The flood sources one scene file gives: every "Entity" of its first "EntityContainer" whose
  // definition is a `spawnSpot` (or derived) and whose tag is no cargo, presentation or decoration
  // spot, at its "PosHex" (none: the origin). A position that is not three finite floats is skipped
  // with an ERROR naming the element.
  static void AppendSceneFloodSources(const XmlDocument& doc, const EntityDefTable& defs,
                                      const ClassDescriptor* spawnSpot, Vector<Vec3>& out);

  // The world set-up's steps: install into the navigation system (and the modifiers' tile caches),
  // and take out again.
  static void Install();
  static void Uninstall();

 private:
  FilePath m_folder;
};
