// A recording stand-in for the physics world's body maker: it notes what it was asked to make and
// hands out numbered bodies (bare records), refusing the request numbers listed in `refuse`.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/PhysicsCreation.h"

namespace fakephysics {

class RecordingMaker : public PhysicsBodyMaker {
 public:
  std::vector<std::string> log;
  std::vector<int> refuse;
  int live = 0;

  RigidObject* MakeMainBody(const PhysicsPlan& plan, const SolidDesc&) override {
    return Make("main:" + std::to_string(plan.mainShapes.Size()));
  }
  RigidObject* MakeBoneBody(const PlannedBoneBody& g, const SolidDesc& d) override {
    return Make("bone" + std::to_string(g.bone) + ":" + std::to_string(g.shapes.Size()) + ":m" +
                std::to_string(static_cast<int>(d.mass)));
  }
  RigidObject* MakePrimitiveBody(SolidKind kind, const SolidSize& size, const SolidDesc& d, u32 flags,
                                 i32 group = kMakerCollisionGroup) override {
    static const char* const kNames[] = {"none", "model", "box", "sphere", "capsule"};
    const f32 extent = kind == SolidKind::Box ? size.halfExtents.x : size.radius;
    return Make(std::string(kNames[static_cast<int>(kind)]) + ":" + std::to_string(static_cast<int>(extent * 10)) +
                ":m" + std::to_string(static_cast<int>(d.mass)) + ":f" + std::to_string(flags) +
                (group == kMakerCollisionGroup ? std::string() : ":g" + std::to_string(group)));
  }
  RigidObject* MakeShapeBody(const ShapeDesc*, u32 count, const Pose&, const Vec3&, i32 group, u32 flags) override {
    return Make("shapes:" + std::to_string(count) + ":g" + std::to_string(group) + ":f" + std::to_string(flags));
  }
  void DestroyBody(RigidObject* body) override {
    log.push_back("destroy" + std::to_string(ids.at(body)));
    ids.erase(body);
    --live;
    delete body;
  }

 private:
  std::map<RigidObject*, int> ids;
  RigidObject* Make(const std::string& what) {
    const int id = static_cast<int>(log.size());
    log.push_back(what);
    for (int r : refuse)
      if (r == id) return nullptr;
    ++live;
    // A bare record with no physics-library object: nothing outside the maker looks inside it.
    RigidObject* body = new RigidObject;
    ids[body] = id;
    return body;
  }
};

}  // namespace fakephysics
