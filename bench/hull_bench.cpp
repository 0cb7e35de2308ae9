// The convex hull builder beside qhull called directly on the same points (default options, then
// triangulation), for clouds of 64 to 4,096 points on and inside a sphere. Read the figures as same-run
// ratios: BM_BuildConvexHull / BM_QhullDirect at the same size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "Engine/Physics/ConvexHull.h"

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace {

// Half the points on the unit sphere, half inside it.
std::vector<Vec3> Cloud(u32 n) {
  std::mt19937 rng(17u + n);
  std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
  std::vector<Vec3> out;
  while (out.size() < n) {
    Vec3 p(u(rng), u(rng), u(rng));
    const f32 l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (l < 1e-3f || l > 1.0f) continue;
    if (out.size() % 2 == 0) p = Vec3(p.x / l, p.y / l, p.z / l);
    out.push_back(p);
  }
  return out;
}

void BM_BuildConvexHull(benchmark::State& state) {
  const std::vector<Vec3> points = Cloud(static_cast<u32>(state.range(0)));
  ConvexHullResult result;
  for (auto _ : state) {
    const bool ok = BuildConvexHull(result, points.data(), static_cast<u32>(points.size()));
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(result.m_indexCount);
  }
  state.counters["triangles"] = result.m_triangleCount;
}

// The peer: the same qhull run with the same copy of the points into doubles, reading back the
// triangles' vertex ids without mapping or orienting them.
void BM_QhullDirect(benchmark::State& state) {
  const std::vector<Vec3> points = Cloud(static_cast<u32>(state.range(0)));
  std::vector<double> coords(points.size() * 3);
  qhT qh;
  u64 triangles = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < points.size(); ++i) {
      coords[3 * i] = points[i].x;
      coords[3 * i + 1] = points[i].y;
      coords[3 * i + 2] = points[i].z;
    }
    qh_zero(&qh, stderr);
    char options[] = "qhull";
    const int code =
        qh_new_qhull(&qh, 3, static_cast<int>(points.size()), coords.data(), False, options, nullptr, stderr);
    triangles = 0;
    if (code == 0) {
      qh.NOerrexit = True;  // no error-exit frame here: an error would end the run instead
      qh_triangulate(&qh);
      facetT* facet;
      qhT* q = &qh;
      for (facet = q->facet_list; facet && facet->next; facet = facet->next) {
        vertexT* v0 = static_cast<vertexT*>(SETfirst_(facet->vertices));
        benchmark::DoNotOptimize(qh_pointid(&qh, v0->point));
        ++triangles;
      }
    }
    int curlong = 0, totlong = 0;
    qh_freeqhull(&qh, !qh_ALL);
    qh_memfreeshort(&qh, &curlong, &totlong);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
}

BENCHMARK(BM_BuildConvexHull)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QhullDirect)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
