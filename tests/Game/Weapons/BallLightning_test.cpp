// Ball lightning: balls of one owner and kind merge within their summed range into one projectile
// with the mean of their values, or link first and merge once each has flown its merge distance; an
// anchor that is gone stops both and takes the beam; the server's call spawns the same projectile on a
// battle client under the server's id, and an id already in use there is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Weapons/WeaponTally.h"
#include "Game/Weapons/BallLightningComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace Game_Weapons_BallLightning_test {
namespace {

// A projectile stand-in that answers its owner.
class TestBall : public BaseEntity {
 public:
  // Its own descriptor lets the tests check IsA before they cast an entity to TestBall to set its
  // owner.
  static ClassDescriptor s_class;
  TestBall() { SetClass(&s_class); }
  EntityHandle GetOwnerHandle() const override { return owner; }
  // Set by the tests directly, even in mid-flight, to decide which balls may merge.
  EntityHandle owner = kNoEntityHandle;
};
DURN_RTTI_CLASS(TestBall, BaseEntity);

// Both kinds add their ranges in pairs: two Balls reach 2 + 2 = 4 m and two LinkingBalls 3 + 3 = 6
// m. A merge distance of 0 lets a pair merge at once, and 5 makes it link first.
const char* const kBallDefs = R"(
Def.Ball = { class = "TestBall", ball_lightning_merge_range = 2, ball_lightning_merge_distance = 0 }
Def.LinkingBall = { class = "TestBall", ball_lightning_merge_range = 3, ball_lightning_merge_distance = 5 }
Def.Anchor = { class = "TestBall" }
)";

// What the spawn hook was handed: one entry for each merged projectile, whether it came from a
// merge or from the server's call.
struct Spawned {
  BallLightningPayload payload;
  Transform at;
  u32 networkId;
};
// Global because the hook is a function without captures. SetUp empties it, so counts start at
// zero in each test.
std::vector<Spawned> g_spawned;

class BallLightning : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // The definitions name TestBall as their class, so it is registered before StartYard brings
    // them into use.
    Rtti::RegisterClass(&TestBall::s_class);
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kBallDefs);
    StartYard();
    g_spawned.clear();
    // Kept because the client test swaps this hook.
    m_remoteView = Gameplay().remoteView;
    // Stands in for the real spawn. It records the call and returns the ball itself, so no new
    // projectile appears in the world that could merge again and upset the counts.
    GetWeaponServices().spawnMergedProjectile = [](EngineEntity& ball, const BallLightningPayload& p, u32, i32,
                                                   const Transform& at, u32 id) -> EngineEntity* {
      g_spawned.push_back({p, at, id});
      return &ball;  // any entity stands for the new projectile
    };
  }
  void TearDown() override {
    Gameplay().remoteView = m_remoteView;
    // Balls that were given a network id leave the entity list here, before the fixture takes the
    // world down.
    for (EngineEntity* e : m_numbered) EntityList::Remove(e);
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  // Makes a ball with an anchor of its own 1 m further along z, since a ball without a living
  // anchor does not merge. `contact` goes into the first shot value, whose mean the merge test
  // checks. The result is null if either entity could not be made.
  BallLightningComponent* Ball(const char* def, const Vec3& at, EntityHandle owner, f32 contact) {
    EngineEntity* made = Make(def, At(at), nullptr);
    EngineEntity* anchor = Make("Anchor", At(at + Vec3(0, 0, 1)), nullptr);
    EXPECT_TRUE(made && made->IsA(TestBall::s_class) && anchor);
    if (!made || !made->IsA(TestBall::s_class) || !anchor) return nullptr;
    auto* ball = static_cast<TestBall*>(made);
    ball->owner = owner;
    BallLightningComponent* c = BallLightningComponent::GetOrAdd(ball);
    EXPECT_NE(c, nullptr);
    c->anchor = Game::MakeEntityReference(anchor);
    c->payload.projectileDef = NameTable::Intern("Merged");
    c->payload.shot[0] = contact;
    return c;
  }
  // One update of the components in the main world, which is where links and merges happen. The
  // tests place the balls with MoveTo between such steps.
  static void Frame() { GameLogic::MainWorld()->UpdateStorages(1.0f / 30.0f); }
  static void MoveTo(EngineEntity* e, const Vec3& p) {
    Transform t = e->GetTransform();
    t.position = p;
    e->SetTransform(t);
  }
  bool (*m_remoteView)() = nullptr;
  std::vector<EngineEntity*> m_numbered;
};

TEST_F(BallLightning, MergeAtOnceAveragesAndRemovesBoth) {
  ResetWeaponActionTally();
  // The balls are 3 m apart, inside their summed 4 m. The merged one should sit halfway at x =
  // 1.5, with a contact factor of (2 + 4) / 2 = 3.
  BallLightningComponent* a = Ball("Ball", Vec3(0, 2, 0), 7, 2.0f);
  BallLightningComponent* b = Ball("Ball", Vec3(3, 2, 0), 7, 4.0f);
  // The entities and the anchor are looked up before the step, because the checks need them after
  // the merge has taken the balls away.
  EngineEntity* ea = a->entity;
  EngineEntity* eb = b->entity;
  EngineEntity* anchorA = Game::ResolveEntityReference(a->anchor);
  a->direction = Vec3(1, 0, 0);
  b->direction = Vec3(-1, 0, 0);  // opposite: the mean has no length
  EXPECT_FLOAT_EQ(a->mergeRange, 2.0f);
  EXPECT_TRUE(BallLightningCanMerge(*a, *b));
  Frame();
  ASSERT_EQ(g_spawned.size(), 1u) << "one merged projectile";
  EXPECT_FLOAT_EQ(g_spawned[0].payload.shot[0], 3.0f) << "the mean of the contact factors";
  EXPECT_FLOAT_EQ(g_spawned[0].at.position.x, 1.5f);
  EXPECT_EQ(g_spawned[0].networkId, kNoNetworkId);
  // A second step lets the removals take effect and shows that the spent pair does not merge
  // again.
  Frame();
  EXPECT_TRUE(ea->IsRemoved());
  EXPECT_TRUE(eb->IsRemoved());
  EXPECT_TRUE(anchorA->IsRemoved()) << "the anchor goes with its ball";
  EXPECT_EQ(g_spawned.size(), 1u);
  // The battle's tally: two balls fired, one merge of the two.
  EXPECT_EQ(WeaponActionTally().balls, 2u);
  EXPECT_EQ(WeaponActionTally().ballMerges, 1u);
}

TEST_F(BallLightning, DifferentOwnersOrAGoneAnchorNeverMerge) {
  // Only 1 m apart, so the different owners 7 and 8 are the only thing that keeps them from
  // merging.
  Ball("Ball", Vec3(0, 2, 0), 7, 1.0f);
  Ball("Ball", Vec3(1, 2, 0), 8, 1.0f);
  Frame();
  EXPECT_TRUE(g_spawned.empty());
  // Placed 10 m from the first pair, out of its reach, and with a shared owner, so the missing
  // anchor is the only obstacle.
  BallLightningComponent* c = Ball("Ball", Vec3(0, 2, 10), 9, 1.0f);
  BallLightningComponent* d = Ball("Ball", Vec3(1, 2, 10), 9, 1.0f);
  Game::ResolveEntityReference(d->anchor)->Remove();
  Frame();
  EXPECT_TRUE(g_spawned.empty());
  EXPECT_FALSE(Game::ResolveEntityReference(c->partner));
}

TEST_F(BallLightning, LinkWaitThenMerge) {
  BallLightningComponent* a = Ball("LinkingBall", Vec3(0, 2, 0), 7, 1.0f);
  BallLightningComponent* b = Ball("LinkingBall", Vec3(3, 2, 0), 7, 1.0f);
  // 3 m apart is within the summed 6 m, but neither has flown its 5 m yet, so this step links them
  // and spawns nothing.
  Frame();
  EXPECT_TRUE(g_spawned.empty());
  ASSERT_EQ(Game::ResolveEntityReference(a->partner), b->entity);
  ASSERT_EQ(Game::ResolveEntityReference(b->partner), a->entity);
  // The first ball has flown 6 m, past its 5, while the second has only 3. They are about 4.2 m
  // apart, still inside the 6 m, so the link holds and the merge waits.
  MoveTo(a->entity, Vec3(0, 2, 6));
  MoveTo(b->entity, Vec3(3, 2, 3));  // only 3 from its link point
  Frame();
  EXPECT_TRUE(g_spawned.empty()) << "the partner waits";
  MoveTo(b->entity, Vec3(3, 2, 6));
  Frame();
  EXPECT_EQ(g_spawned.size(), 1u) << "both have flown past their merge distance";
  // Drifting apart first unlinks.
  BallLightningComponent* c = Ball("LinkingBall", Vec3(0, 2, 50), 7, 1.0f);
  BallLightningComponent* d = Ball("LinkingBall", Vec3(3, 2, 50), 7, 1.0f);
  Frame();
  ASSERT_EQ(Game::ResolveEntityReference(c->partner), d->entity);
  // 30 m apart is beyond the summed 6 m, so both sides must drop the link, not just the one that
  // is updated first.
  MoveTo(d->entity, Vec3(30, 2, 50));
  Frame();
  EXPECT_EQ(Game::ResolveEntityReference(c->partner), nullptr);
  EXPECT_EQ(Game::ResolveEntityReference(d->partner), nullptr);
  // A pair that stops sharing an owner unlinks rather than merging once both have flown far enough.
  BallLightningComponent* e = Ball("LinkingBall", Vec3(0, 2, 100), 7, 1.0f);
  BallLightningComponent* f = Ball("LinkingBall", Vec3(3, 2, 100), 7, 1.0f);
  Frame();
  ASSERT_EQ(Game::ResolveEntityReference(e->partner), f->entity);
  // The owner changes after the link was made. Both balls then fly 6 m and stay 3 m apart, so
  // distance and range would allow the merge and only the owner check can stop it.
  static_cast<TestBall*>(f->entity)->owner = 8;
  MoveTo(e->entity, Vec3(0, 2, 106));
  MoveTo(f->entity, Vec3(3, 2, 106));
  // The list already holds the first pair's merge, so the count is compared with its value before
  // the step.
  const size_t spawned = g_spawned.size();
  Frame();
  EXPECT_EQ(g_spawned.size(), spawned);
  EXPECT_EQ(Game::ResolveEntityReference(e->partner), nullptr);
  EXPECT_EQ(Game::ResolveEntityReference(f->partner), nullptr);
}

TEST_F(BallLightning, ClientSpawnsTheServersProjectile) {
  Transform at;
  at.position = Vec3(1, 2, 3);
  BitStream message;
  // The message is read back field by field in the order it was written: the leading byte, the
  // call's hash, the ball's id, the transform and the new projectile's id.
  WriteSpawnMergedProjectile(message, 1030, at, 5000);
  {
    BitStream in(message.data, message.BytesUsed());
    EXPECT_EQ(in.ReadU8Value(), 164u);
    EXPECT_EQ(in.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("SpawnMergedProjectile")));
    EXPECT_EQ(in.ReadCompactIndex(), 1030);
    Transform back;
    EXPECT_TRUE(in.ReadTransform(back));
    EXPECT_EQ(in.ReadUInt32Value(), 5000u);
    // Stays true only if no read above failed, so a field that is too short shows up here even if
    // its value happened to match.
    EXPECT_TRUE(in.m_allReadOk);
  }
  BallLightningComponent* a = Ball("Ball", Vec3(0, 2, 0), 7, 1.0f);
  // The message names the ball by its network id, so the ball needs one before it can be found on
  // the receiving side.
  EntityList::AddForceId(a->entity, kNoNetworkId, 0);
  m_numbered.push_back(a->entity);
  a->entity->m_stateFlags |= ENTITY_REPLICA;
  const auto receive = [&](u32 id) {
    BitStream out;
    WriteSpawnMergedProjectile(out, static_cast<i32>(a->entity->NetworkId()), at, id);
    BitStream in(out.data, out.BytesUsed());
    // Skips the leading byte, 8 bits, so that ClientReceive starts at the call's hash.
    in.readOffset = 8;
    return GameRpcManager::ClientReceive(in);
  };
  Gameplay().remoteView = [] { return false; };
  receive(5000);
  EXPECT_TRUE(g_spawned.empty()) << "the battle server does not follow its own call";
  Gameplay().remoteView = [] { return true; };
  EXPECT_TRUE(receive(5000));
  ASSERT_EQ(g_spawned.size(), 1u);
  EXPECT_EQ(g_spawned[0].networkId, 5000u);
  EXPECT_NEAR(g_spawned[0].at.position.z, 3.0f, 1e-3) << "as the transform travels";
  // The ball's own id is already taken, so the call must not spawn a second entity under it.
  receive(a->entity->NetworkId());
  EXPECT_EQ(g_spawned.size(), 1u) << "an id in use is refused";
}

// The replicated references: id + 1 both ways, none as 0; an id past the signed range is refused.
TEST_F(BallLightning, ReplicatedReferences) {
  BallLightningComponent record;
  // Travels as 1031. The partner is left unset, so it travels as 0 and comes back as -1.
  record.anchor.index = 1030;
  const auto roundTrip = [](const BallLightningComponent& from, BallLightningComponent& to) {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    from.WriteNetState(w);
    BitStream in(out.data, out.BytesUsed()), copy2;
    BitStreamDelta r(nullptr, &copy2, nullptr, &in);
    return to.ReadNetState(r);
  };
  BallLightningComponent back;
  ASSERT_TRUE(roundTrip(record, back));
  EXPECT_EQ(back.anchor.index, 1030);
  EXPECT_EQ(back.partner.index, -1);
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  // A record written by hand: the anchor's value is above 0x7FFFFFFF and cannot become a signed
  // index, while the partner is a valid "none". One bad reference is enough to refuse the whole
  // record.
  w.WriteVarUInt32(0xF0000000u);
  w.WriteVarUInt32(0);
  BitStream in(out.data, out.BytesUsed()), copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  EXPECT_FALSE(back.ReadNetState(r));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(back.anchor.index, 1030) << "what was held stays";
}

}  // namespace
}  // namespace Game_Weapons_BallLightning_test
