/*
 * Runs qhull on a point array and copies the hull into buffers owned by the caller.
 * ConvexHullQhullBuild prepares the thread's qhull state, computes and triangulates the hull, lets
 * Collect write the vertices and triangles, and then frees the state whether or not that worked.
 * qhull reports errors with a long jump, so the work after the first build runs under a setjmp
 * frame set here.
 */
#include "Engine/Physics/ConvexHullQhull.h"

#include <libqhull_r/qhull_ra.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

/* One qhull state per thread: builds on different threads never share one. */
static _Thread_local qhT g_qhull;

/* Walks the finished hull; runs inside the error-exit frame of ConvexHullQhullBuild. */
static int Collect(qhT* qh, ConvexHullQhullOut* out) {
  /* The qhull loop macros use variables named qh, vertex and facet, so these names must stay. */
  vertexT* vertex;
  facetT* facet;
  unsigned n = 0;
  for (unsigned i = 0; i < out->pointCount; ++i) out->outputIndex[i] = -1;
  FORALLvertices {
    if (n >= out->vertexCapacity) return kQhullOutOfRoom;
    const int id = qh_pointid(qh, vertex->point);
    /* Only input points can be hull vertices; qhull's own (interior, unknown) ids are negative. */
    if (id >= 0 && (unsigned)id < out->pointCount) out->outputIndex[id] = (int)n;
    out->vertices[4 * n + 0] = (float)vertex->point[0];
    out->vertices[4 * n + 1] = (float)vertex->point[1];
    out->vertices[4 * n + 2] = (float)vertex->point[2];
    out->vertices[4 * n + 3] = 0.0f;
    ++n;
  }
  unsigned k = 0;
  FORALLfacets {
    if (!facet->simplicial || qh_setsize(qh, facet->vertices) != 3) return kQhullNotSimplicial;
    int at[3];
    for (int i = 0; i < 3; ++i) {
      const vertexT* v = (const vertexT*)SETelem_(facet->vertices, i);
      const int id = qh_pointid(qh, v->point);
      /* A point that never became a hull vertex still maps to −1, so a facet that refers to it is
         refused. */
      at[i] = id >= 0 && (unsigned)id < out->pointCount ? out->outputIndex[id] : -1;
      if (at[i] < 0) return kQhullBadFacetVertex;
    }
    const float* a = &out->vertices[4 * at[0]];
    const float* b = &out->vertices[4 * at[1]];
    const float* c = &out->vertices[4 * at[2]];
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
    const float dot =
        cross[0] * (float)facet->normal[0] + cross[1] * (float)facet->normal[1] + cross[2] * (float)facet->normal[2];
    if (dot < 0.0f) {
      /* The winding disagrees with qhull's outward normal; swapping two corners reverses it, so 0,
         1, 2 becomes 0, 2, 1. */
      const int t = at[1];
      at[1] = at[2];
      at[2] = t;
    }
    if (k + 3 > out->indexCapacity) return kQhullOutOfRoom;
    out->indices[k++] = (unsigned)at[0];
    out->indices[k++] = (unsigned)at[1];
    out->indices[k++] = (unsigned)at[2];
  }
  /* Set only at the end, so an early return leaves the zero counts from ConvexHullQhullBuild. */
  out->vertexCount = n;
  out->indexCount = k;
  return kQhullOk;
}

static void FreeQhull(qhT* qh, ConvexHullQhullOut* out) {
  int curlong = 0;
  int totlong = 0;
  /* Long memory is freed first; the next call frees the short memory and reports any long memory
     that remains. */
  qh_freeqhull(qh, !qh_ALL);
  qh_memfreeshort(qh, &curlong, &totlong);
  out->leakedBytes = (curlong || totlong) ? totlong : 0;
}

int ConvexHullQhullBuild(const double* points, unsigned count, ConvexHullQhullOut* out) {
  qhT* qh = &g_qhull;
  out->vertexCount = 0;
  out->indexCount = 0;
  out->qhullCode = 0;
  out->leakedBytes = 0;
  out->pointCount = count;
  if (count > 0x3FFFFFFFu) return kQhullCountTooLarge;
  qh_zero(qh, stderr);
  /* qh_new_qhull takes a non-const string that must begin with the word qhull, hence a writable
     array. */
  char options[] = "qhull";
  /* qh_new_qhull keeps its own error-exit frame for the build. */
  const int code = qh_new_qhull(qh, 3, (int)count, (coordT*)points, False, options, NULL, stderr);
  /* Volatile because a plain local changed after setjmp has no defined value after a long jump. */
  volatile int result = kQhullOk;
  if (code != 0) {
    out->qhullCode = code;
    result = code;
  } else {
    const int jumped = setjmp(qh->errexit);
    if (jumped == 0) {
      /* Tells qhull that the jump target is ready; it is withdrawn again below before the cleanup. */
      qh->NOerrexit = False;
      qh_triangulate(qh);
      result = Collect(qh, out);
    } else {
      out->qhullCode = jumped;
      result = jumped;
    }
    qh->NOerrexit = True;
  }
  if (result != kQhullOk) {
    out->vertexCount = 0;
    out->indexCount = 0;
  }
  FreeQhull(qh, out);
  return result;
}
