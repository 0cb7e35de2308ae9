// Test helper: level elements of path entities built from a list of points.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/WorldEntities/WarningVolume.h"

namespace volumetest {

// The level's "Points" text: five hex float words per point (position, then the two point values).
inline std::string PointsText(const std::vector<Vec3>& points) {
  std::string out;
  char word[16];
  for (const Vec3& p : points) {
    for (f32 v : {p.x, p.y, p.z, -1.0f, -1.0f}) {
      std::snprintf(word, sizeof word, "%x", std::bit_cast<u32>(v));
      out += out.empty() ? "" : " ";
      out += word;
    }
  }
  return out;
}

// An element with the points and further attribute text, in a document kept by `docs`.
inline XmlNode PathElement(std::vector<std::unique_ptr<XmlDocument>>& docs, const std::vector<Vec3>& points,
                           const std::string& attributes = "") {
  const std::string text = "<Level><Entity name=\"vol\" PointsCount=\"" + std::to_string(points.size()) +
                           "\" Points=\"" + PointsText(points) + "\" " + attributes + "/></Level>";
  docs.push_back(std::make_unique<XmlDocument>());
  EXPECT_TRUE(docs.back()->LoadBuffer(text.data(), text.size()));
  return docs.back()->DocumentElement().FirstChildElement();
}

inline std::vector<Vec3> Square(f32 size) {
  return {Vec3(0, 0, 0), Vec3(size, 0, 0), Vec3(size, 0, size), Vec3(0, 0, size)};
}

// A world whose one system is the warning volumes'.
class WarningWorldSetup : public WorldSetup {
 public:
  void ListClasses(Vector<const ClassDescriptor*>&) override {}
  void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>& systems) override {
    systems.PushBack(static_cast<EntityWorldSystem*>(WarningVolumeSystem::s_class.Create()));
  }
};

}  // namespace volumetest
