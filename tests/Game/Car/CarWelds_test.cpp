// The weld graph: slot reading from models, the weld rule's tolerances and type table, the build's
// parents, children and joints, the flood and its cut, unlinking, and the geometry-only check against
// the build.
#include <random>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Containers/NameTable.h"
#include "Game/Car/CarWelds.h"
#include "Engine/Renderer/RenderModel.h"

namespace Game_Car_CarWelds_test {
namespace carwelds_test {

using car_test::CarFixture;

Matrix4 Frame(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& t) {
  return Matrix4(Vec4(x, 0.0f), Vec4(y, 0.0f), Vec4(z, 0.0f), Vec4(t, 1.0f));
}
// A marker whose +Y points up (a base slot pointing up) and one turned over (an attach slot pointing up).
Matrix4 Up(const Vec3& t) { return Frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t); }
Matrix4 Down(const Vec3& t) { return Frame({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, t); }
void AddMarker(RenderModel& m, const char* name, const Matrix4& frame) {
  m.slotMarkers.PushBack({NameTable::Intern(name), frame});
}
WeldSlotList Slots(std::initializer_list<WeldSlot> slots) {
  WeldSlotList l;
  for (const WeldSlot& s : slots) {
    l.slots.PushBack(s);
    l.Grow(s.position);
  }
  l.Widen();
  return l;
}
WeldSlot S(const Vec3& p, const Vec3& d, u32 kind = kWeldSlotPlain) { return WeldSlot{p, d, kind}; }

TEST(CarWeldSlots, KindsAndEditorTypesFromNames) {
  EXPECT_EQ(WeldSlotKindFromName(StringView("slot_7")), kWeldSlotPlain);
  EXPECT_EQ(WeldSlotKindFromName(StringView("cslot")), kWeldSlotC);
  EXPECT_EQ(WeldSlotKindFromName(StringView("fslot01")), kWeldSlotF);
  EXPECT_EQ(WeldSlotKindFromName(StringView("dslot")), kWeldSlotD);
  EXPECT_EQ(WeldSlotKindFromName(StringView("sl")), kWeldSlotPlain);    // too short for any prefix
  EXPECT_EQ(WeldSlotKindFromName(StringView("marker")), kWeldSlotPlain);  // a content error reads as kind 0
  EXPECT_EQ(EditorTypeFromName(StringView("front_wheels_mirrored")), kEditorFrontWheelsMirrored);
  EXPECT_EQ(EditorTypeFromName(StringView("decore_hanging")), kEditorDecoreHanging);
  EXPECT_EQ(EditorTypeFromName(StringView("Cabin")), kEditorNone);
  EXPECT_EQ(EditorTypeFromName(StringView("")), kEditorNone);
}

TEST(CarWeldSlots, BaseAndAttachSlotsOfAModel) {
  RenderModel m;
  AddMarker(m, "slot_a", Up({1, 2, 3}));
  AddMarker(m, "cslot_b", Up({0.5f, 0, 0}));
  WeldSlotList base;
  ReadBaseSlots(&m, base);
  ASSERT_EQ(base.slots.Size(), 2u);
  EXPECT_EQ(base.slots[0].direction, Vec3(0, 1, 0));
  EXPECT_EQ(base.slots[1].kind, kWeldSlotC);
  EXPECT_FLOAT_EQ(base.boundsMin.x, 0.4f);
  EXPECT_FLOAT_EQ(base.boundsMax.z, 3.1f);
  // Attach slots point along -Y; the attach frame is the marker nearest the origin turned over.
  WeldSlotList attach;
  Matrix4 frame;
  ReadAttachSlots(&m, kEditorBox, attach, &frame);
  ASSERT_EQ(attach.slots.Size(), 2u);
  EXPECT_EQ(attach.slots[0].direction, Vec3(0, -1, 0));
  EXPECT_FLOAT_EQ(frame.m[3][0], 0.5f);
  EXPECT_NEAR(frame.m[1][1], -1.0f, 1e-6f);
  EXPECT_NEAR(frame.m[2][2], -1.0f, 1e-6f);
  // No model: no base slots, and the fallback attach slot at the origin.
  ReadBaseSlots(nullptr, base);
  EXPECT_TRUE(base.slots.Empty());
  EXPECT_GT(base.boundsMin.x, base.boundsMax.x);
  ReadAttachSlots(nullptr, kEditorGun, attach);
  ASSERT_EQ(attach.slots.Size(), 1u);
  EXPECT_EQ(attach.slots[0].position, Vec3());
  EXPECT_EQ(attach.slots[0].direction, Vec3(0, 1, 0));
  EXPECT_FLOAT_EQ(attach.boundsMax.y, 0.1f);
}

TEST(CarWeldSlots, ARunningGearPartWithoutCslotGetsASyntheticOneButMirroredFrontWheelsTheFallback) {
  RenderModel m;
  AddMarker(m, "slot", Up({0.5f, 0.2f, 0.1f}));
  AddMarker(m, "slot", Up({9, 9, 9}));
  WeldSlotList attach;
  Matrix4 frame;
  // v = T + 0.15 Y = (0.5, 0.35, 0.1), each the remainder to 0.3: (-0.1, 0.05, 0.1); then 0.15 along d.
  ReadAttachSlots(&m, kEditorWheel, attach, &frame);
  ASSERT_EQ(attach.slots.Size(), 1u);
  EXPECT_EQ(attach.slots[0].kind, kWeldSlotC);
  EXPECT_NEAR(attach.slots[0].position.x, -0.25f, 1e-6f);
  EXPECT_NEAR(attach.slots[0].position.y, 0.05f, 1e-6f);
  EXPECT_NEAR(attach.slots[0].position.z, 0.1f, 1e-6f);
  EXPECT_EQ(attach.slots[0].direction, Vec3(-1, 0, 0));
  EXPECT_EQ(Vec3(frame.m[1][0], frame.m[1][1], frame.m[1][2]), Vec3(-1, 0, 0));  // Y axis = d
  EXPECT_NEAR(frame.m[3][3], 1.0f, 0.0f);
  ReadAttachSlots(&m, kEditorFrontWheel, attach);
  EXPECT_EQ(attach.slots[0].direction, Vec3(0, 0, -1));
  ReadAttachSlots(&m, kEditorFrontWheelsMirrored, attach);
  ASSERT_EQ(attach.slots.Size(), 1u);
  EXPECT_EQ(attach.slots[0].kind, kWeldSlotPlain);
  EXPECT_EQ(attach.slots[0].position, Vec3());
}

TEST(CarWeldSlots, OnlyTheFirst200MarkersAreRead) {
  RenderModel m;
  for (u32 i = 0; i < 260; ++i) AddMarker(m, "slot", Up({static_cast<f32>(i), 0, 0}));
  WeldSlotList base;
  ReadBaseSlots(&m, base);
  EXPECT_EQ(base.slots.Size(), 200u);
  EXPECT_FLOAT_EQ(base.boundsMax.x, 199.1f);
}

TEST(CarWeldSlots, TransformMovesPositionsBoundsAndTurnsDirections) {
  WeldSlotList l = Slots({S({1, 0, 0}, {0, 1, 0})});
  // A quarter turn about Z (X -> Y, Y -> -X) and a shift.
  TransformSlots(Frame({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0}), l);
  EXPECT_EQ(l.slots[0].position, Vec3(10, 1, 0));
  EXPECT_EQ(l.slots[0].direction, Vec3(-1, 0, 0));
  EXPECT_NEAR(l.boundsMin.y, 0.9f, 1e-6f);
  EXPECT_NEAR(l.boundsMax.x, 10.1f, 1e-6f);
  WeldSlotList empty;
  TransformSlots(Frame({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0}), empty);
  EXPECT_GT(empty.boundsMin.x, empty.boundsMax.x);
}

TEST(CarWeldRule, DistanceAndDirectionTolerances) {
  struct Case {
    const char* name;
    Vec3 attachAt;
    Vec3 attachDir;
    bool welds;
  };
  const Case cases[] = {
      {"0.009 apart", {0.009f, 0, 0}, {0, 1, 0}, true},
      {"0.011 apart", {0.011f, 0, 0}, {0, 1, 0}, false},
      {"dot exactly 0.9", {0, 0, 0}, {0.43588989f, 0.9f, 0}, true},
      {"dot 0.89", {0, 0, 0}, {0.45596051f, 0.89f, 0}, false},
      {"opposite", {0, 0, 0}, {0, -1, 0}, false},
  };
  const WeldSlotList base = Slots({S({0, 0, 0}, {0, 1, 0})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WeldSlotList attach = Slots({S(c.attachAt, c.attachDir)});
    EXPECT_EQ(CanWeld(kEditorBox, base, kEditorGun, attach), c.welds);
  }
  // A part without base slots carries nothing; boxes apart never weld.
  EXPECT_FALSE(CanWeld(kEditorBox, WeldSlotList(), kEditorGun, Slots({S({0, 0, 0}, {0, 1, 0})})));
  EXPECT_FALSE(CanWeld(kEditorBox, base, kEditorGun, Slots({S({5, 0, 0}, {0, 1, 0})})));
}

TEST(CarWeldRule, EditorTypesAndTheSlotKindsTheyAskFor) {
  struct Case {
    u32 base, attaching, baseKind, attachKind;
    bool welds;
  };
  const u32 P = kWeldSlotPlain, C = kWeldSlotC;
  const Case cases[] = {
      {kEditorDecoreHanging, kEditorBox, P, P, false},  // nothing onto a hanging decoration
      {kEditorBasis, kEditorCabin, P, C, true},        // a cabin onto a basis through its own cslot
      {kEditorBasis, kEditorCabin, C, P, false},
      {kEditorCabin, kEditorBasis, C, P, true},        // a basis onto a cabin where the cabin's slot is a cslot
      {kEditorCabin, kEditorBasis, P, C, false},
      {kEditorBasis, kEditorBasis, C, C, true},
      {kEditorBasis, kEditorBasis, C, P, false},
      {kEditorBox, kEditorBasis, C, C, false},         // a basis only onto a cabin or a basis
      {kEditorBox, kEditorCabin, P, C, false},
      {kEditorBasis, kEditorCabinChassis, P, P, false},  // a chassis only ever roots
      {kEditorCabinChassis, kEditorWheel, C, C, true},
      {kEditorCabinChassis, kEditorHover, C, P, false},
      {kEditorBox, kEditorWheel, C, C, false},
      {kEditorGun, kEditorDecoreBall, P, P, true},
      {kEditorNone, kEditorNone, P, P, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.base) + " <- " + std::to_string(c.attaching));
    const WeldSlotList base = Slots({S({0, 0, 0}, {0, 1, 0}, c.baseKind)});
    const WeldSlotList attach = Slots({S({0, 0, 0}, {0, 1, 0}, c.attachKind)});
    EXPECT_EQ(CanWeld(c.base, base, c.attaching, attach), c.welds);
  }
}

TEST(CarWeldRule, EveryPairIsReportedOncePerAttachSlotAndTheVisitorCanStop) {
  const WeldSlotList base = Slots({S({0, 0, 0}, {0, 1, 0}), S({0, 0, 0}, {0, 1, 0}), S({1, 0, 0}, {0, 1, 0})});
  const WeldSlotList attach = Slots({S({0, 0, 0}, {0, 1, 0}), S({1, 0, 0}, {0, 1, 0})});
  std::vector<std::pair<u32, u32>> pairs;
  auto record = [](void* ctx, u32 a, u32 b) {
    static_cast<std::vector<std::pair<u32, u32>>*>(ctx)->push_back({a, b});
    return true;
  };
  ForEachWeldPair(kEditorBox, base, kEditorGun, attach, nullptr, record, &pairs);
  EXPECT_EQ(pairs, (std::vector<std::pair<u32, u32>>{{0, 0}, {1, 2}}));
  pairs.clear();
  ForEachWeldPair(kEditorBox, base, kEditorGun, attach, nullptr,
                  [](void* ctx, u32 a, u32 b) {
                    static_cast<std::vector<std::pair<u32, u32>>*>(ctx)->push_back({a, b});
                    return false;
                  },
                  &pairs);
  EXPECT_EQ(pairs.size(), 1u);
  // A placement moves the base slots first: shifted by -1 on x, base slot 2 meets attach slot 0.
  pairs.clear();
  const Matrix4 shift = Frame({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0});
  ForEachWeldPair(kEditorBox, base, kEditorGun, attach, &shift, record, &pairs);
  EXPECT_EQ(pairs, (std::vector<std::pair<u32, u32>>{{0, 2}}));
}

// Parts made in a yard, each with a record whose slots the test places.
class CarWeldGraph : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
  }
  u32 Add(const WeldSlotList& base, const WeldSlotList& attach, u32 type = kEditorBox, bool root = false) {
    EngineEntity* e = Make("Decor", At(Vec3(static_cast<f32>(m_records.size()), 5, 0)), nullptr);
    EXPECT_NE(e, nullptr);
    WeldRecord r;
    r.baseSlots = base;
    r.attachSlots = attach;
    r.component = WeldGraphComponentType::GetOrAdd(e);
    r.editorType = type;
    r.root = root ? 1 : 0;
    m_records.push_back(r);
    m_entities.push_back(e);
    return static_cast<u32>(m_records.size() - 1);
  }
  WeldGraphComponent& C(u32 i) { return *m_records[i].component; }
  EntityHandle H(u32 i) const { return m_entities[i]->Handle(); }
  std::vector<u8> Flags() {
    std::vector<u8> f;
    for (auto& r : m_records) f.push_back(r.component->connected);
    return f;
  }
  static WeldSlotList BaseAt(const Vec3& p, u32 kind = kWeldSlotPlain) { return Slots({S(p, {0, 1, 0}, kind)}); }
  static WeldSlotList AttachAt(const Vec3& p, u32 kind = kWeldSlotPlain) { return Slots({S(p, {0, 1, 0}, kind)}); }

  std::vector<WeldRecord> m_records;
  std::vector<EngineEntity*> m_entities;
};

TEST_F(CarWeldGraph, BuildMakesParentsChildrenJointsAndFloodsFromTheRoot) {
  // root --(0,1,0)--> a --(0,2,0)--> b;  c hangs on nothing; d on a through an fslot of a (joint).
  const u32 root = Add(BaseAt({0, 1, 0}), AttachAt({0, -9, 0}), kEditorBox, true);
  const u32 a = Add(Slots({S({0, 2, 0}, {0, 1, 0}), S({0, 1.5f, 0}, {0, 1, 0}, kWeldSlotF)}), AttachAt({0, 1, 0}));
  const u32 b = Add(BaseAt({7, 7, 7}), AttachAt({0, 2, 0}));
  const u32 c = Add(BaseAt({-5, 0, 0}), AttachAt({-9, 0, 0}));
  const u32 d = Add(WeldSlotList(), AttachAt({0, 1.5f, 0}));
  WeldGraph::Build(m_records.data(), static_cast<u32>(m_records.size()));
  EXPECT_EQ(Flags(), (std::vector<u8>{1, 1, 1, 0, 1}));
  ASSERT_EQ(C(a).parents.Size(), 1u);
  EXPECT_EQ(C(a).parents[0], H(root));
  ASSERT_EQ(C(a).children.Size(), 2u);
  EXPECT_EQ(C(a).children[0], H(b));
  EXPECT_EQ(C(a).children[1], H(d));
  EXPECT_EQ(C(root).children[0], H(a));
  EXPECT_TRUE(C(c).parents.Empty() && C(c).children.Empty());
  // The joint through a's base fslot shows on a; d's attach slot is plain, so d lists none.
  ASSERT_EQ(C(a).joints.Size(), 1u);
  EXPECT_EQ(C(a).joints[0], H(d));
  EXPECT_TRUE(C(d).joints.Empty());
  // Geometry alone gives the same flags and leaves the lists alone.
  for (auto& r : m_records) r.component->connected = 7;
  WeldGraph::CheckConnectivity(m_records.data(), static_cast<u32>(m_records.size()));
  EXPECT_EQ(Flags(), (std::vector<u8>{1, 1, 1, 0, 1}));
  EXPECT_EQ(C(a).children.Size(), 2u);
}

TEST_F(CarWeldGraph, TheBattleCutAtADestroyedPartAndUnlink) {
  // root -> a -> b, root -> e -> b2 and a -> b2: b hangs only through a, b2 also through e.
  const u32 root = Add(Slots({S({0, 1, 0}, {0, 1, 0}), S({3, 1, 0}, {0, 1, 0})}), AttachAt({0, -9, 0}), kEditorBox, true);
  const u32 a = Add(Slots({S({0, 2, 0}, {0, 1, 0}), S({1, 2, 0}, {0, 1, 0})}), AttachAt({0, 1, 0}));
  const u32 b = Add(BaseAt({9, 9, 9}), AttachAt({0, 2, 0}));
  const u32 e = Add(BaseAt({1, 2, 0}), AttachAt({3, 1, 0}));
  const u32 b2 = Add(BaseAt({9, 9, 9}), AttachAt({1, 2, 0}));
  WeldGraph::Build(m_records.data(), static_cast<u32>(m_records.size()));
  ASSERT_EQ(Flags(), (std::vector<u8>{1, 1, 1, 1, 1}));
  ASSERT_EQ(C(b2).parents.Size(), 2u);
  // a is destroyed: the car's visitor marks the root, every other part unconnected, and skips a.
  WeldGraph::FloodConnected([&](auto&& mark) {
    for (u32 i = 0; i < m_records.size(); ++i)
      if (i != a) mark(C(i), i == root);
  });
  EXPECT_EQ(C(a).connected, 1);
  EXPECT_EQ(C(b).connected, 0);
  EXPECT_EQ(C(b2).connected, 1);
  EXPECT_EQ(C(e).connected, 1);
  // Unlink a: none of its neighbours lists it any more; its own lists stay.
  C(a).Unlink();
  for (u32 i : {root, b, b2})
    EXPECT_FALSE(C(i).IsWeldedTo(H(a))) << i;
  EXPECT_EQ(C(a).children.Size(), 2u);
}

TEST_F(CarWeldGraph, AStaleChildIsLoggedOncePerFloodAndPassedOver) {
  const u32 root = Add(BaseAt({0, 1, 0}), AttachAt({0, -9, 0}), kEditorBox, true);
  const u32 a = Add(BaseAt({9, 9, 9}), AttachAt({0, 1, 0}));
  WeldGraph::Build(m_records.data(), 2);
  C(root).children.PushBack(0x7FFFFFF0u);  // a handle that names nothing
  LogCapture log(LOG_ERROR);
  WeldGraph::FloodConnected([&](auto&& mark) { WeldGraph::VisitRecordRoots(m_records.data(), 2, mark); });
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].second.find("присутствуют удалённые детали"), std::string::npos);
  EXPECT_EQ(C(a).connected, 1);
}

// A flood reuses what it resolved of a children list only while the list and its nodes are as they
// were: each change between two floods must show in the second one's flags.
TEST_F(CarWeldGraph, AFloodAfterAChangeFollowsTheChangedGraph) {
  enum Change { kEntryReplaced, kListRefilled, kChildNodeRecreated, kChildNodeAddedLater };
  for (Change change : {kEntryReplaced, kListRefilled, kChildNodeRecreated, kChildNodeAddedLater}) {
    SCOPED_TRACE(static_cast<int>(change));
    m_records.clear();
    m_entities.clear();
    // root carries a and b; a carries c.
    const u32 root = Add(Slots({S({0, 1, 0}, {0, 1, 0}), S({1, 1, 0}, {0, 1, 0})}), AttachAt({0, -9, 0}), kEditorBox,
                         true);
    const u32 a = Add(BaseAt({0, 2, 0}), AttachAt({0, 1, 0}));
    const u32 b = Add(BaseAt({7, 7, 7}), AttachAt({1, 1, 0}));
    const u32 c = Add(BaseAt({8, 8, 8}), AttachAt({0, 2, 0}));
    const u32 loose = Add(BaseAt({-5, 5, 5}), AttachAt({-9, 9, 9}));
    WeldGraph::Build(m_records.data(), static_cast<u32>(m_records.size()));
    ASSERT_EQ(Flags(), (std::vector<u8>{1, 1, 1, 1, 0}));
    std::vector<u8> expected;
    switch (change) {
      case kEntryReplaced:  // same length, one handle swapped for the loose part's
        for (EntityHandle& h : C(root).children)
          if (h == H(a)) h = H(loose);
        expected = {1, 0, 1, 0, 1};
        break;
      case kListRefilled:  // emptied and refilled to the same length in another order
        C(root).children.Clear();
        C(root).children.PushBack(H(loose));
        C(root).children.PushBack(H(b));
        expected = {1, 0, 1, 0, 1};
        break;
      case kChildNodeRecreated:  // a's node goes and a fresh one, without children, takes its place
        WeldGraphComponentType::Remove(m_entities[a]);
        m_records[a].component = WeldGraphComponentType::GetOrAdd(m_entities[a]);
        expected = {1, 1, 1, 0, 0};
        break;
      case kChildNodeAddedLater: {  // b had no node when root's list was first read; it has one now
        WeldGraphComponentType::Remove(m_entities[b]);
        m_records[b].component = nullptr;
        WeldGraph::FloodConnected([&](auto&& mark) {
          WeldGraph::VisitRecordRoots(m_records.data(), static_cast<u32>(m_records.size()), mark);
        });
        m_records[b].component = WeldGraphComponentType::GetOrAdd(m_entities[b]);
        expected = {1, 1, 1, 1, 0};
        break;
      }
    }
    WeldGraph::FloodConnected([&](auto&& mark) {
      WeldGraph::VisitRecordRoots(m_records.data(), static_cast<u32>(m_records.size()), mark);
    });
    std::vector<u8> flags;
    for (u32 i : {root, a, b, c, loose})
      if (m_records[i].component) flags.push_back(m_records[i].component->connected);
    EXPECT_EQ(flags, expected);
  }
}

TEST_F(CarWeldGraph, ManyParentsAndChildrenLeaveTheInlineRoomAndStillWork) {
  // 13 bases each carrying the hub, the hub carrying 17 leaves: past the 12 and 16 kept inline.
  const u32 root = Add(BaseAt({0, 1, 0}), AttachAt({0, -9, 0}), kEditorBox, true);
  for (u32 i = 0; i < 13; ++i) Add(Slots({S({0, 1, 0}, {0, 1, 0}), S({0, 2, 0}, {0, 1, 0})}), AttachAt({0, 1, 0}));
  WeldSlotList hubBase;
  for (u32 i = 0; i < 17; ++i) {
    hubBase.slots.PushBack(S({static_cast<f32>(i), 3, 0}, {0, 1, 0}));
    hubBase.Grow(Vec3(static_cast<f32>(i), 3, 0));
  }
  hubBase.Widen();
  const u32 hub = Add(hubBase, AttachAt({0, 2, 0}));
  for (u32 i = 0; i < 17; ++i) Add(BaseAt({50, 50, 50}), AttachAt({static_cast<f32>(i), 3, 0}));
  WeldGraph::Build(m_records.data(), static_cast<u32>(m_records.size()));
  EXPECT_EQ(C(hub).parents.Size(), 13u);
  EXPECT_TRUE(C(hub).parents.OnHeap());
  EXPECT_EQ(C(hub).children.Size(), 17u);
  for (u8 f : Flags()) EXPECT_EQ(f, 1);
  EXPECT_EQ(C(root).children.Size(), 13u);
  // A removed and re-created node starts empty and unconnected.
  WeldGraphComponentType::Remove(m_entities[hub]);
  WeldGraphComponent* fresh = WeldGraphComponentType::GetOrAdd(m_entities[hub]);
  EXPECT_TRUE(fresh->parents.Empty() && fresh->children.Empty() && fresh->joints.Empty());
  EXPECT_EQ(fresh->connected, 0);
}

TEST_F(CarWeldGraph, CheckConnectivityEqualsBuildAndFloodOnRandomGrids) {
  // Parts on a 4 x 4 x 4 grid of slot points, each with a few base and attach slots at random points.
  std::mt19937 rng(1234);
  auto point = [&rng]() {
    return Vec3(static_cast<f32>(rng() % 4), static_cast<f32>(rng() % 4), static_cast<f32>(rng() % 4));
  };
  const u32 types[] = {kEditorBox, kEditorGun, kEditorHanging, kEditorBasis, kEditorCabin, kEditorWheel,
                       kEditorDecoreHanging};
  for (u32 round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    m_records.clear();
    m_entities.clear();
    const u32 n = 6 + rng() % 20;
    for (u32 i = 0; i < n; ++i) {
      WeldSlotList base, attach;
      for (u32 k = rng() % 3; k > 0; --k) {
        const Vec3 p = point();
        base.slots.PushBack(S(p, {0, 1, 0}, rng() % 2 ? kWeldSlotC : kWeldSlotPlain));
        base.Grow(p);
      }
      if (!base.slots.Empty()) base.Widen();
      for (u32 k = 1 + rng() % 2; k > 0; --k) {
        const Vec3 p = point();
        attach.slots.PushBack(S(p, {0, 1, 0}, rng() % 2 ? kWeldSlotC : kWeldSlotPlain));
        attach.Grow(p);
      }
      attach.Widen();
      Add(base, attach, types[rng() % 7], i == 0);
    }
    WeldGraph::CheckConnectivity(m_records.data(), n);
    const std::vector<u8> geometry = Flags();
    WeldGraph::Build(m_records.data(), n);
    EXPECT_EQ(Flags(), geometry);
    // The build's lists are those of the plain loop over every ordered pair, in the same order.
    for (u32 p = 0; p < n; ++p) {
      std::vector<EntityHandle> expected;
      for (u32 q = 0; q < n; ++q)
        if (q != p && CanWeld(m_records[q].editorType, m_records[q].baseSlots, m_records[p].editorType,
                              m_records[p].attachSlots))
          expected.push_back(H(q));
      EXPECT_EQ(std::vector<EntityHandle>(C(p).parents.begin(), C(p).parents.end()), expected) << p;
    }
  }
}

}  // namespace carwelds_test
}  // namespace Game_Car_CarWelds_test
