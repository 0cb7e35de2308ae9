// A navigation mesh that the navigation-mesh library builds from triangles, in one tile, with optional
// off-mesh connections, for tests that prove geometry on the library it is made for. The caller fills
// the build settings (bounds and grid size included); the walkable values in world units follow from
// the voxel ones.
#pragma once
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/Recast.h>

#include <vector>

// One off-mesh connection, with its end points as x, y, z in the same world units as the mesh
// vertices.
struct RecastTestLink {
  float from[3];
  float to[3];
  float radius;
};

// Owns the Detour mesh and the query on it. The constructor does all the work and reports failure
// only through Built, so a caller must check that before using Mesh or Query, which dereference
// the pointers. Copying is deleted because two objects would free the same pointers.
class RecastTestMesh {
 public:
  RecastTestMesh(const float* verts, int nverts, const int* tris, int ntris, const rcConfig& cfg,
                 const std::vector<RecastTestLink>& links = {}) {
    Build(verts, nverts, tris, ntris, cfg, links);
  }
  ~RecastTestMesh() {
    // The query refers to the mesh, so it is freed first. Both calls accept null, which is what a
    // failed build leaves.
    dtFreeNavMeshQuery(m_query);
    dtFreeNavMesh(m_mesh);
  }
  RecastTestMesh(const RecastTestMesh&) = delete;
  RecastTestMesh& operator=(const RecastTestMesh&) = delete;

  // The query is stored as the very last step of Build, so a non-null pointer means that every
  // step succeeded.
  bool Built() const { return m_query != nullptr; }
  // Counts the ground polygons from Recast, without the ones Detour adds for links. It is set
  // before the Detour steps, so it can be above zero although Built is false.
  int PolyCount() const { return m_polyCount; }
  const dtNavMesh& Mesh() const { return *m_mesh; }
  const dtNavMeshQuery& Query() const { return *m_query; }

 private:
  void Build(const float* verts, int nverts, const int* tris, int ntris, rcConfig cfg,
             const std::vector<RecastTestLink>& links) {
    // False turns off the context's logging and timers.
    rcContext ctx(false);
    rcHeightfield* solid = rcAllocHeightfield();
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcContourSet* contours = rcAllocContourSet();
    rcPolyMesh* pmesh = rcAllocPolyMesh();
    rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
    // Zero is Recast's null area. Only triangles within the slope limit are then marked walkable.
    std::vector<unsigned char> areas(static_cast<size_t>(ntris), 0);
    bool ok = rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
    if (ok) {
      rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nverts, tris, ntris, areas.data());
      ok = rcRasterizeTriangles(&ctx, verts, nverts, tris, areas.data(), ntris, *solid, cfg.walkableClimb);
    }
    if (ok) {
      // The order matters: low obstacles within the climb height become walkable first, then
      // ledges and spans with too little headroom are taken out again.
      rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
      rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
      rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);
      // Each step reads the result of the one before, so the chain stops at the first failure. The
      // regions need the distance field, which in turn is built on the eroded area.
      ok = rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf) &&
           rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) && rcBuildDistanceField(&ctx, *chf) &&
           rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea) &&
           rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours) &&
           rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *pmesh) &&
           rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh);
    }
    unsigned char* data = nullptr;
    int size = 0;
    if (ok) {
      m_polyCount = pmesh->npolys;
      // Recast leaves the flags at zero, and a Detour query filter passes only polygons that share
      // a flag with it. Without this, searches would find no ground.
      for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = 1;
      std::vector<float> linkVerts;
      std::vector<float> linkRadii;
      for (const RecastTestLink& l : links) {
        // Six floats per link, start then end, so the second link begins at index 6.
        linkVerts.insert(linkVerts.end(), {l.from[0], l.from[1], l.from[2], l.to[0], l.to[1], l.to[2]});
        linkRadii.push_back(l.radius);
      }
      // Direction 0 makes a link one-way, from its start to its end.
      const std::vector<unsigned char> linkDirs(links.size(), 0);
      const std::vector<unsigned char> linkAreas(links.size(), 0);
      const std::vector<unsigned short> linkFlags(links.size(), 1);
      std::vector<unsigned int> linkIds;
      // Link ids are the index plus one, so the first link has id 1 and no link has id 0.
      for (size_t i = 0; i < links.size(); ++i) linkIds.push_back(static_cast<unsigned int>(i + 1));
      dtNavMeshCreateParams params{};
      params.verts = pmesh->verts;
      params.vertCount = pmesh->nverts;
      params.polys = pmesh->polys;
      params.polyAreas = pmesh->areas;
      params.polyFlags = pmesh->flags;
      params.polyCount = pmesh->npolys;
      params.nvp = pmesh->nvp;
      params.detailMeshes = dmesh->meshes;
      params.detailVerts = dmesh->verts;
      params.detailVertsCount = dmesh->nverts;
      params.detailTris = dmesh->tris;
      params.detailTriCount = dmesh->ntris;
      params.offMeshConVerts = linkVerts.data();
      params.offMeshConRad = linkRadii.data();
      params.offMeshConDir = linkDirs.data();
      params.offMeshConAreas = linkAreas.data();
      params.offMeshConFlags = linkFlags.data();
      params.offMeshConUserID = linkIds.data();
      params.offMeshConCount = static_cast<int>(links.size());
      // Heights scale with the cell height and the radius with the cell size: 10 voxels at a cell
      // height of 0.2 give 2.0 world units.
      params.walkableHeight = static_cast<float>(cfg.walkableHeight) * cfg.ch;
      params.walkableRadius = static_cast<float>(cfg.walkableRadius) * cfg.cs;
      params.walkableClimb = static_cast<float>(cfg.walkableClimb) * cfg.ch;
      // The polygon mesh stores its vertices as cell steps from its own minimum corner, so the
      // bounds must come from it.
      rcVcopy(params.bmin, pmesh->bmin);
      rcVcopy(params.bmax, pmesh->bmax);
      params.cs = cfg.cs;
      params.ch = cfg.ch;
      params.buildBvTree = true;
      ok = dtCreateNavMeshData(&params, &data, &size);
    }
    // The tile data is a separate copy, so the intermediate results are freed whether or not the
    // build succeeded.
    rcFreePolyMeshDetail(dmesh);
    rcFreePolyMesh(pmesh);
    rcFreeContourSet(contours);
    rcFreeCompactHeightfield(chf);
    rcFreeHeightField(solid);
    if (!ok) return;
    m_mesh = dtAllocNavMesh();
    // On success the mesh takes over the tile data and frees it with the tile. After a failed init
    // the data still belongs to this function, while the destructor frees the mesh.
    if (dtStatusFailed(m_mesh->init(data, size, DT_TILE_FREE_DATA))) {
      dtFree(data);
      return;
    }
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    if (dtStatusFailed(query->init(m_mesh, 256))) {
      dtFreeNavMeshQuery(query);
      return;
    }
    m_query = query;
  }

  dtNavMesh* m_mesh = nullptr;
  dtNavMeshQuery* m_query = nullptr;
  int m_polyCount = 0;
};
