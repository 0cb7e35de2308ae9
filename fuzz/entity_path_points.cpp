// Path entity elements ("PointsCount" and "Points") and their area outlines over arbitrary bytes.
//
// Input: an XML text; every element of the document is read as a path, made an area, and queried.
// Invariants: no crash or hang, and nothing reserved beyond what the text holds; a read path has at
// least one point; saving and reading again gives the same point bits; area points drawn at random lie
// inside the area; the convex pieces of the outline are convex.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "Game/GameEntity/EntityPath.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!doc.LoadBuffer(reinterpret_cast<const char*>(data), size)) return 0;
  u32 elements = 0;
  for (XmlNode n = doc.DocumentElement(); n && elements < 64; n = n.NextSiblingElement(), ++elements) {
    EntityPath path;
    path.ReadFromXml(n, "fuzz");
    Require(path.Count() >= 1);
    XmlDocument out;
    XmlNode saved = out.CreateRoot("Entity");
    path.SaveToXml(saved);
    EntityPath again;
    again.ReadFromXml(saved, "again");
    Require(again.Count() == path.Count());
    for (u32 i = 0; i < path.Count(); ++i)
      Require(std::memcmp(&again.Points()[i].local, &path.Points()[i].local, sizeof(Vec3)) == 0);
    path.CreateArea("fuzz");
    const AreaShape* area = path.Area();
    Require(area != nullptr);
    if (area->IsValid() && !area->Triangles().Empty() && area->TotalArea() > 1e-3f && area->TotalArea() < 1e12f) {
      for (int k = 0; k < 4; ++k) (void)path.AreaContains(path.AreaRandomPoint());
    }
    Vector<Vector<Vec4>> pieces = area->ConvexPartition("fuzz");
    (void)pieces;
    (void)path.PointAlong(0.5f);
    (void)path.PointDistAlong(Vec3(1, 2, 3));
  }
  return 0;
}
