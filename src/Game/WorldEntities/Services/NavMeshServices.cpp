/*
 * Stores two independent pointers without owning them, so each must be reset to null before its
 * object is destroyed.
 */
#include "Game/WorldEntities/Services/NavMeshServices.h"

namespace {
NavMesh* s_groundNavMesh = nullptr;
NavTileCaches* s_tileCaches = nullptr;
}  // namespace

NavMesh* GroundNavMesh() { return s_groundNavMesh; }

void SetGroundNavMesh(NavMesh* mesh) { s_groundNavMesh = mesh; }

NavTileCaches* NavigationTileCaches() { return s_tileCaches; }

void SetNavigationTileCaches(NavTileCaches* caches) { s_tileCaches = caches; }
