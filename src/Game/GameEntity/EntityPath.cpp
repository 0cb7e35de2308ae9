/*
 * Keeps an ordered list of points in entity space, with values derived from them: world positions,
 * running lengths, bounds and an optional area. Reading from XML fills the list and derives the
 * rest through UpdatePoints; a move goes through SetTransform, which redoes just the world
 * positions and the area. Code that calls AddPoint must call UpdatePoints afterwards, or lengths,
 * bounds and area stay stale. The queries work on the stored points and change nothing.
 */
#include "Game/GameEntity/EntityPath.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Text/String.h"
#include "Core/Text/TextTime.h"
#include "Core/Xml/XmlDocument.h"

namespace {

bool IsBlank(char c) { return c >= 1 && c <= 32; }

// The blank-separated words of the text, counted without storing anything.
u64 CountWords(const char* text) {
  // A word is counted at its first character, so leading, trailing and doubled blanks add nothing.
  u64 words = 0;
  bool inWord = false;
  for (const char* p = text; *p; ++p) {
    const bool blank = IsBlank(*p);
    if (!blank && !inWord) ++words;
    inWord = !blank;
  }
  return words;
}

}  // namespace

void EntityPath::ReadFromXml(const XmlNode& element, StringView name) {
  CORE_CHECK(m_points.Empty());
  const i32 count = element.GetIntAttribute("PointsCount", 0);
  if (count != 0) {
    const char* text = element.GetAttribute("Points");
    const u64 words = CountWords(text);
    // Each point takes five words, so a count of 2 needs exactly 10. The sign is tested before the
    // cast, and the cap holds the buffer to 5 x 65536 = 327680 words, which makes the later cast
    // to u32 lossless.
    if (count < 0 || static_cast<u32>(count) > kMaxPoints || words != 5ull * static_cast<u64>(count)) {
      CORE_LOG(LOG_ERROR, "'%.*s' data corruption.", name.size(), name.data());
    } else {
      Vector<u32> bits;
      bits.Resize(static_cast<u32>(words));
      ParseHexList(text, bits.Data(), bits.Size());
      bool finite = true;
      // Words 0 to 2 of every five are x, y and z. One bad value drops the whole path, since no
      // point is added until the words have been checked.
      for (u32 i = 0; i < bits.Size(); ++i)
        if (i % 5 < 3 && !std::isfinite(std::bit_cast<f32>(bits[i]))) finite = false;
      if (!finite) {
        // A position that is not a number would reach every query and the area.
        CORE_LOG(LOG_ERROR, "'%.*s' data corruption.", name.size(), name.data());
      } else {
        m_points.Reserve(static_cast<u32>(count));
        for (u32 i = 0; i < static_cast<u32>(count); ++i) {
          const u32* w = &bits[i * 5];
          AddPoint(Vec3(std::bit_cast<f32>(w[0]), std::bit_cast<f32>(w[1]), std::bit_cast<f32>(w[2])),
                   std::bit_cast<f32>(w[3]), std::bit_cast<f32>(w[4]));
        }
      }
    }
  }
  UpdatePoints();
  EnsurePoint(name);
}

void EntityPath::EnsurePoint(StringView name) {
  if (!m_points.Empty()) return;
  AddPoint(Vec3());
  CORE_LOG(LOG_ERROR, "'%.*s' has no points.", name.size(), name.data());
  UpdatePoints();
}

void EntityPath::FormatPoints(String& out) const {
  out.Clear();
  // Up to eight hex digits and a blank make 9 characters per value, 45 for the five values of a
  // point.
  out.Reserve(m_points.Size() * 45 + 1);
  for (const PathPoint& p : m_points)
    out.AppendFormat("%x %x %x %x %x ", std::bit_cast<u32>(p.local.x), std::bit_cast<u32>(p.local.y),
                     std::bit_cast<u32>(p.local.z), std::bit_cast<u32>(p.extentA), std::bit_cast<u32>(p.extentB));
  if (!out.Empty()) out.Resize(out.Length() - 1);
}

void EntityPath::SaveToXml(XmlNode& element) const {
  if (m_points.Empty()) return;
  String text;
  FormatPoints(text);
  element.SetAttribute("PointsCount", m_points.Size());
  element.SetAttribute("Points", text.Data());
}

void EntityPath::AddPoint(const Vec3& local, f32 extentA, f32 extentB) {
  PathPoint& p = m_points.EmplaceBack();
  p.local = Vec3(local.x, local.y, local.z);
  p.world = m_transform.TransformPoint(p.local);
  p.extentA = extentA;
  p.extentB = extentB;
}

void EntityPath::SetTransform(const Transform& transform) {
  m_transform = transform;
  OnTransformChanged();
}

void EntityPath::UpdateWorld() {
  for (PathPoint& p : m_points) p.world = m_transform.TransformPoint(p.local);
}

// The outline is taken in world space, so UpdateWorld has to run first.
void EntityPath::RebuildArea() {
  if (!m_hasArea) return;
  Vector<Vec4> outline;
  outline.Reserve(m_points.Size());
  for (const PathPoint& p : m_points) outline.PushBack(Vec4(p.world, 0.0f));
  m_area.Build(outline.Data(), outline.Size(), m_areaName.View());
}

void EntityPath::UpdatePoints() {
  if (m_points.Size() > 1) {
    Aabb box{Vec3(INFINITY, INFINITY, INFINITY), Vec3(-INFINITY, -INFINITY, -INFINITY)};
    for (const PathPoint& p : m_points) {
      // The box grows around each point by the larger extent, or 0 if that is negative, plus half
      // a unit: extents 2 and 3 give 3.5, the default pair of -1 gives 0.5.
      f32 h = p.extentA > p.extentB ? p.extentA : p.extentB;
      h = (h > 0.0f ? h : 0.0f) + 0.5f;
      box.min = Vec3(std::fmin(box.min.x, p.local.x - h), std::fmin(box.min.y, p.local.y - h),
                     std::fmin(box.min.z, p.local.z - h));
      box.max = Vec3(std::fmax(box.max.x, p.local.x + h), std::fmax(box.max.y, p.local.y + h),
                     std::fmax(box.max.z, p.local.z + h));
    }
    m_localBounds = box;
  } else {
    m_localBounds = Aabb{Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f)};
  }
  // Sums local distances, so a scale in the entity's transform does not count: points (0, 0, 0),
  // (3, 4, 0), (3, 4, 2) get 0, 5 and 7.
  for (u32 i = 0; i < m_points.Size(); ++i)
    m_points[i].length = i == 0 ? 0.0f : m_points[i - 1].length + (m_points[i].local - m_points[i - 1].local).Length();
  UpdateWorld();
  RebuildArea();
}

void EntityPath::OnTransformChanged() {
  UpdateWorld();
  RebuildArea();
}

void EntityPath::CreateArea(StringView name) {
  CORE_CHECK(!m_hasArea);
  // Set before the rebuild, which does nothing without the flag; the name is kept for later
  // rebuilds.
  m_hasArea = true;
  m_areaName.Assign(name);
  RebuildArea();
}

u32 EntityPath::NearestWayPoint(const Vec3& position) const {
  u32 best = 0;
  f32 bestSq = INFINITY;
  for (u32 i = 0; i < m_points.Size(); ++i) {
    const f32 d = (m_points[i].world - position).LengthSq();
    if (d < bestSq) {
      bestSq = d;
      best = i;
    }
  }
  return best;
}

Vec3 EntityPath::WayPoint(u32 index) const { return index < m_points.Size() ? m_points[index].world : Vec3(); }

Vec3 EntityPath::WayPointDir(u32 index) const {
  const u32 n = m_points.Size();
  if (n < 2) return Vec3(0.0f, 0.0f, -1.0f);
  if (index >= n) return Vec3();
  const Vec3 d = index + 1 < n ? m_points[index + 1].world - m_points[index].world
                               : m_points[index].world - m_points[index - 1].world;
  return d.Normalized();
}

// Projects q onto each segment, clamps to its ends and keeps the closest hit, measuring between
// world points. For (0, 0, 0), (10, 0, 0), (10, 10, 0) and q = (12, 5, 0) the second segment wins
// at 5 along it, so the result is (10 + 5) / 20 = 0.75.
f32 EntityPath::PointDistAlong(const Vec3& q) const {
  f32 total = 0.0f, along = 0.0f, bestSq = INFINITY;
  for (u32 i = 0; i + 1 < m_points.Size(); ++i) {
    const Vec3 a = m_points[i].world;
    const Vec3 seg = m_points[i + 1].world - a;
    const f32 length = seg.Length();
    const Vec3 d = seg.Normalized();
    f32 t = Dot(d, q - a);
    if (t < 0.0f) t = 0.0f;
    if (t > length) t = length;
    const f32 sq = (a + d * t - q).LengthSq();
    if (sq < bestSq) {
      bestSq = sq;
      along = total + t;
    }
    total += length;
  }
  // A path without length has no fraction; its start stands for it.
  return total > 0.0f ? along / total : 0.0f;
}

Vec3 EntityPath::PointAlong(f32 f) const {
  if (m_points.Empty()) return Vec3();
  if (!(f >= 0.0f && f <= 1.0f))
    CORE_LOG(LOG_ERROR, "percent must be in range [0.0f, 1.0f], and got %f", static_cast<f64>(f));
  // Written as a negation so that a NaN fraction also ends at the start of the path.
  if (!(f > 0.0f) || m_points.Size() == 1) return m_points[0].world;
  if (f >= 1.0f) return m_points.Back().world;
  const f32 target = f * m_points.Back().length;
  if (!(target > 0.0f)) return m_points[0].world;
  // Finds the first point whose length reaches the target, so a.length < target <= b.length and
  // the division below does not meet zero, even with coinciding points. Lengths 0, 4, 8 and f =
  // 0.75 give target 6, points 1 and 2, and a blend of (6 - 4) / 4 = 0.5.
  u32 lo = 1, hi = m_points.Size() - 1;
  while (lo < hi) {
    const u32 mid = lo + (hi - lo) / 2;
    if (m_points[mid].length >= target)
      hi = mid;
    else
      lo = mid + 1;
  }
  const PathPoint& a = m_points[lo - 1];
  const PathPoint& b = m_points[lo];
  return a.world + (b.world - a.world) * ((target - a.length) / (b.length - a.length));
}

bool EntityPath::AreaContains(const Vec3& position) const {
  // An area without vertices counts as no area; AreaSize and AreaRandomPoint keep the same rule.
  if (!m_hasArea || m_area.Vertices().Empty()) return false;
  return m_area.ContainsPoint(Vec4(position, 0.0f));
}

f32 EntityPath::AreaSize() const { return m_hasArea && !m_area.Vertices().Empty() ? m_area.TotalArea() : 0.0f; }

Vec3 EntityPath::AreaRandomPoint() const {
  if (!m_hasArea || m_area.Vertices().Empty()) return Vec3();
  return m_area.RandomPoint().Xyz();
}
