/* The qhull side of the convex hull builder, behind a C interface: qhull's error exit jumps with
   longjmp, so it is only ever reached from the C frame in ConvexHullQhull.c, never across C++ frames. */
#pragma once
#ifdef __cplusplus
extern "C" {
#endif

enum {
  kQhullOk = 0,
  kQhullNotSimplicial = -1,
  kQhullBadFacetVertex = -2,
  kQhullOutOfRoom = -3,
  kQhullCountTooLarge = -4
};

typedef struct ConvexHullQhullOut {
  float* vertices; /* room for vertexCapacity entries of four floats */
  unsigned vertexCapacity;
  unsigned* indices; /* room for indexCapacity entries */
  unsigned indexCapacity;
  int* outputIndex;     /* scratch: room for one int per input point */
  unsigned pointCount;  /* written: the input count */
  unsigned vertexCount; /* written */
  unsigned indexCount;  /* written */
  int qhullCode;        /* qhull's exit code, 0 when it finished */
  int leakedBytes;      /* long memory qhull could not free */
} ConvexHullQhullOut;

/* Builds the triangulated 3-D hull of `count` points (three doubles each) on the calling thread's
   qhull state, outward wound. Returns kQhullOk, a negative code of ours, or qhull's exit code (> 0).
   On anything but kQhullOk the counts are 0. */
int ConvexHullQhullBuild(const double* points, unsigned count, ConvexHullQhullOut* out);

#ifdef __cplusplus
}
#endif
