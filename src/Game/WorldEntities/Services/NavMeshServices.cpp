#include "Game/WorldEntities/Services/NavMeshServices.h"

namespace {
NavMesh* s_groundNavMesh = nullptr;
}

NavMesh* GroundNavMesh() { return s_groundNavMesh; }

void SetGroundNavMesh(NavMesh* mesh) { s_groundNavMesh = mesh; }
