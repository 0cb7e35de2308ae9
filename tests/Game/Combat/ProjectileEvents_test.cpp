// Hit, blast, impact, stuck-projectile and deploy events: what a server presents and sends, what a
// client rebuilds from messages 180 to 183 and presents alike, who receives them, the refusals of
// broken messages, and the presentation rules (effect variants, blast-light de-duplication, camera
// shake, whiz point, lowpass stun, zero-impulse rumble, blast-wave falloff).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../Projectile/ProjectileFixture.h"
#include "../Network/FakeNetworkSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Combat/DamagingAreas.h"
#include "Game/Combat/HitImpulses.h"
#include "Game/Combat/HitPresentation.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Combat/ProjectileEvents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/ClientViews.h"
#include "Game/Network/GameMessages.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

namespace Game_Combat_ProjectileEvents_test {
namespace {

// Test definitions that differ by the keys they leave out. "shell" has a blast effect and a blast
// sound, so its hits go to every client; "quiet" has neither, so its hits go to chosen slots.
// "stun" has a fixed blast effect but no plain one. Adding or removing a key here changes
// recipients, the expected lines and the missed-key counts of the precache test.
const char* const kDefs = R"(Def = {
  shell = { hit_effect = "fx/hit", blast_effect = "fx/blast", blast_perk_effect = "", blast_sound = "snd/blast",
            impact_type = "bullet", blast_light = "light", deploy_sound = "snd/deploy",
            camera_explosion_shake_impulse = 2, camera_explosion_shake_max_distance = 20 },
  quiet = { hit_effect = "fx/small", impact_type = "bullet" },
  bare = { },
  stun = { lowpass_apply = true, lowpass_radius = 10, fixed_blast_effect = "fx/fixed", detonation_effect = "fx/det" },
  light = { },
  dart = { model = "models/dart", stuck = true, sticky_bomb_def = "bomb" },
  plainshot = { sticky_bomb_def = "" },
})";

// Name 0 becomes empty text without asking the name table, so an unset name still gives a line
// that can be compared.
std::string Text(u32 name) { return name ? NameTable::GetText(name) : ""; }

// Everything presented, as lines a test compares between the server and the client.
struct Recorder final : HitPresentationServices {
  // Kept in call order, so comparing two lists checks the order of presentation as well as its
  // content. Each call that adds a line also adds one entry to places, which keeps the two lists
  // parallel: places[i] is where lines[i] was shown.
  std::vector<std::string> lines;
  std::vector<i32> stopped;
  std::vector<Vec3> places;
  std::vector<f32> rumbles;
  std::vector<HapticRequest> haptics;
  std::vector<std::pair<Vec3, f32>> shakes;
  i32 lightDef = -1;
  Vec3 listener{0.0f, 0.0f, 0.0f};
  bool hasListener = false;
  bool camera = false;
  Vec3 cameraAt;
  EngineEntity* me = nullptr;
  i32 mySlot = -1, myGroup = 0;
  // Surface indices 0 to 7 are valid with this count; the refusal tests send 8 and 50 against it.
  u32 surfaces = 8;
  bool recording = false;          // a replay is being recorded
  std::vector<u8> recordedIds;     // the ids of the messages appended to it

  void SpawnEffect(const EffectSpawnRequest& r) override {
    lines.push_back("effect " + Text(r.effectName));
    places.push_back(r.position);
  }
  void SpawnMaterialImpactEffect(const MaterialImpactRequest& r) override {
    lines.push_back("impact " + Text(r.impactType) + " surface " + std::to_string(r.surfaceIndex));
    places.push_back(r.position);
  }
  // Resolves just the name "light", to the index SetUp stored; another name gives -1, which stands
  // for no light definition.
  i32 FindPointLightDef(u32 name) const override { return Text(name) == "light" ? lightDef : -1; }
  bool SpawnPointLight(u32, i32 defIndex, const Vec3& at) override {
    lines.push_back("light " + std::to_string(defIndex));
    places.push_back(at);
    return true;
  }
  bool SoundEnabled() const override { return true; }
  // The handle is the number of lines after the push, so the first cue recorded in an empty list
  // gets 1 and no cue gets 0. The stun test relies on this when it expects handle 1 to be stopped.
  i32 StartCue(u32, u32 cue, const Vec3& at) override {
    lines.push_back("cue " + Text(cue));
    places.push_back(at);
    return i32(lines.size());
  }
  void StopCue(i32 handle) override { stopped.push_back(handle); }
  // std::to_string prints six decimals, so a scale of 1.5 appears as "1.500000" in the expected
  // lines. The text also tells whether a target was resolved, which shows if a client found the
  // entity again.
  void SpawnStuckVisual(u32, u32 defIndex, EngineEntity* target, const Vec3& at, const Quat&, f32 scale) override {
    lines.push_back("stuck " + std::to_string(defIndex) + (target ? " on target" : " in world") + " scale " +
                    std::to_string(scale));
    places.push_back(at);
  }
  // The position is written even when the answer is false, so a caller must go by the return value
  // and not by the output.
  bool ListenerPosition(Vec3* out) const override {
    *out = listener;
    return hasListener;
  }
  bool CarCamera(Vec3* at, f32* duration) const override {
    *at = cameraAt;
    *duration = 0.5f;
    return camera;
  }
  void ShakeCarCamera(const Vec3& d, f32 strength, f32) override { shakes.push_back({d, strength}); }
  EngineEntity* LocalPlayerEntity() const override { return me; }
  i32 LocalPlayerSlot() const override { return mySlot; }
  i32 LocalPlayerGroup() const override { return myGroup; }
  void Rumble(u32, f32 strength) override { rumbles.push_back(strength); }
  void Haptic(const HapticRequest& h) override { haptics.push_back(h); }
  // The tint names its inputs so that colour choices are visible.
  Vec4 EffectTint(u8 type, bool friendly, bool perk) const override { return Vec4(type, friendly, perk, 1.0f); }
  u32 SurfaceCount() const override { return surfaces; }
  bool SphereVisible(const Vec3&, f32) const override { return true; }
  bool ReplayRecording() const override { return recording; }
  // The first byte of a message is its id, so the recorder needs no decoding to tell which kinds
  // were appended to the replay.
  void RecordReplayMessage(const BitStream& m) override {
    if (m.BytesUsed() > 0) recordedIds.push_back(m.data[0]);
  }
  // Empties just the two lists compared between server and client. Rumbles, haptics, shakes,
  // stopped cues and recorded ids keep growing through a test, so their expected counts are
  // totals.
  void Clear() {
    lines.clear();
    places.clear();
  }
};

// The viewOf hook is a plain function pointer and cannot capture the fixture, so the fixture's
// views are reached through this static. It is set in SetUp and cleared in TearDown, because the
// array dies with the fixture. A slot outside 0 to 31 has no view.
const ClientViewRecord* s_views = nullptr;
const ClientViewRecord* ViewOf(i32 slot) { return s_views && slot >= 0 && slot < 32 ? &s_views[slot] : nullptr; }

class ProjectileEventsTest : public ProjectileEntityFixture {
 protected:
  // The order matters: the script has to run before its tables can become definitions, and "light"
  // has to be registered before its index is looked up. The recorder is installed before any test
  // presents something, since presentation reaches it through the installed services.
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    ASSERT_EQ(Run(kDefs), "ok");
    AddScriptDefs(L, defs, {"shell", "quiet", "bare", "stun", "light"}, &BaseEntity::s_class);
    AddScriptDefs(L, defs, {"dart", "plainshot"}, &Projectile::s_class);
    HitPresentationServices::Install(&rec);
    rec.lightDef = i32(DefIndex("light"));
    RelationshipTable::Install(&table);
    InstallProjectileEventMessages();
    NearEffectThrottle::Create();
    // Cameras start a million metres away, so a connected slot counts as near only after a test
    // moves its camera. A test that forgets to do so sees no send to chosen slots, except to the
    // shooter.
    for (ClientViewRecord& v : views) v.cameraPosition = Vec3(0.0f, 0.0f, 1e6f);
    s_views = views;
    ClientViews().viewOf = &ViewOf;
    // A fixed clock makes light lifetimes exact: a light added now is recorded at 50, and the
    // de-duplication test expires it at 50 plus its life.
    g_FrameTimer.gameTime = 50.0;
    target = Spawn("bare", Vec3(10.0f, 2.0f, -30.0f));
    // The turn of 0.7 radians makes the target's frame differ from the world's in rotation as well
    // as position. A sender or reader that applied the translation alone would put the effect in
    // the wrong place and fail the distance checks.
    target->SetRot(Quat::FromAxisAngle(Vec3(0.0f, 1.0f, 0.0f), 0.7f));
    // The forced id makes the target a replicated entity that a message can name. Entities from
    // Spawn alone have no network id, and the stuck-shot tests depend on that difference.
    EntityList::AddForceId(target, EntityList::kNone, 0);
    ASSERT_NE(target->NetworkId(), kNoNetworkId);
  }
  // The recorder, the relationship table and the views are members of the fixture, so the pointers
  // installed to them are taken back before they are destroyed. The target leaves the entity list
  // before the base fixture tears down. The layers and the clock are globals, and a test that
  // changed them would otherwise affect the next one.
  void TearDown() override {
    EntityList::Remove(target);
    ClientViews().viewOf = nullptr;
    s_views = nullptr;
    NearEffectThrottle::Destroy();
    RemoveProjectileEventMessages();
    RelationshipTable::Install(nullptr);
    HitPresentationServices::Install(nullptr);
    activeGameLayers = 1;
    g_FrameTimer.gameTime = 0.0;
    ScriptEntityFixture::TearDown();
  }
  // The name must already be registered: the result of the search is dereferenced without a check,
  // as in the precache loop below.
  u32 DefIndex(const char* name) { return defs.Find(NameTable::Intern(StringView(name)))->index; }
  EngineEntity* Spawn(const char* def, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    return world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))), BaseEntity::s_class, Guid(), 0,
                                          3, nullptr, t, 0, nullptr, false);
  }
  // The baseline event comes from player 1 in group 3. Slot 1 is left unconnected in the tests
  // that count sends from this baseline, so the shooter's own slot adds no recipient there.
  HitEvent Event(const char* def) {
    HitEvent e;
    e.defIndex = DefIndex(def);
    e.relationshipGroup = 3;
    e.playerIndex = 1;
    return e;
  }
  // The message the fake network took last, read by the client's handler.
  void DeliverLast(FakeNetworkSystem& net) {
    ASSERT_FALSE(net.sent.empty());
    const FakeNetworkSystem::Sent& m = net.sent.back();
    // The stream is built from a byte count, which rounds up to whole bytes; bitsUsed then narrows
    // it to the exact bit length that was sent. Without that, padding bits could pass for message
    // data.
    BitStream s(m.bytes.data(), u32(m.bytes.size()));
    s.bitsUsed = m.bits;
    // The same process plays both sides, so the fake network is switched to client while the
    // handler runs. It is switched back afterwards so that the next presentation in the test sends
    // again.
    net.server = false;
    EXPECT_TRUE(GameMessages::CL_OnMsg(s));
    EXPECT_LT(s.BitsLeftToRead(), 8u) << "the handler read the whole message";
    net.server = true;
  }
  static void ExpectNear(const std::vector<Vec3>& a, const std::vector<Vec3>& b, f32 tolerance) {
    // The sizes are asserted first because the loop indexes both lists. A failed assertion leaves
    // this helper only, and the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_LT((a[i] - b[i]).Length(), tolerance) << i;
  }

  Recorder rec;
  RelationshipTable table;
  ClientViewRecord views[32];
  EngineEntity* target = nullptr;
};

// [SECTION] Both sides present alike
TEST_F(ProjectileEventsTest, AClientPresentsAHitOnAnEntityAsTheServerDid) {
  FakeNetworkSystem net;
  net.clients[0] = true;
  HitEvent e = Event("shell");
  e.hitEntity = target;
  e.surfaceIndex = 2;
  HitGeometry hit{Vec3(10.5f, 2.5f, -29.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, 0.0f, -1.0f), 0.0f, 0.0f};
  HitGeometry blast{Vec3(10.5f, 3.0f, -29.0f), Vec3(), Vec3(), 4.0f, 0.0f};
  ScenePresentation::PresentHit(1, e, hit, blast);
  // The server's output is copied before Clear, since the client presents into the same recorder.
  // The hit has separate geometry for the impact and the blast, half a metre apart in height, so
  // swapping the two would show in the places.
  const std::vector<std::string> serverLines = rec.lines;
  const std::vector<Vec3> serverPlaces = rec.places;
  EXPECT_EQ(serverLines, (std::vector<std::string>{"effect fx/hit", "effect fx/blast",
                                                   "light " + std::to_string(rec.lightDef), "cue snd/blast",
                                                   "impact bullet surface 2"}));
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].client, -1) << "a def with a blast effect or sound goes to everyone";
  EXPECT_TRUE(net.sent[0].replay);
  rec.Clear();
  RecentBlastLights::Add(Vec3(), -5, 0.0);  // a stale light of another def changes nothing
  NearEffectThrottle::Get()->Reset();       // the client's own process has no light near
  DeliverLast(net);
  EXPECT_EQ(rec.lines, serverLines);
  ExpectNear(rec.places, serverPlaces, 0.01f);
}

// Each definition the precache is asked for reads the keys a hit's or a blast's presentation reads, so
// that a kind's first hit mid-battle reads none for the first time, in any variant.
TEST_F(ProjectileEventsTest, AfterThePrecacheNoHitOrBlastReadsAKeyForTheFirstTime) {
  const char* const kinds[] = {"shell", "quiet", "bare", "stun"};
  // The count of missed keys grows when a definition is asked for an absent key for the first
  // time. The precache must push it up once, and the sixteen presentations below (four kinds, hit
  // or blast, perk or not) must then leave it unchanged.
  const i32 before = ScriptTable::KeptMissedKeys(L);
  PreservedAssetSet set;
  for (const char* kind : kinds)
    PrecacheHandlerTable::Precache(set, *defs.Find(NameTable::Intern(StringView(kind))), nullptr);
  const i32 precached = ScriptTable::KeptMissedKeys(L);
  EXPECT_GT(precached, before) << "the precache reads the absent keys too";
  // A listener, a camera near the hit and a local player are supplied so that the parts of
  // presentation that need them can run. If they stopped early for lack of one, a key they read
  // would go unnoticed.
  rec.hasListener = true;
  rec.camera = true;
  rec.cameraAt = Vec3(10.0f, 2.0f, -25.0f);
  rec.me = target;
  for (const char* kind : kinds)
    for (const bool blast : {false, true})
      for (const bool perk : {false, true}) {
        HitEvent e = Event(kind);
        e.perk = perk;
        // The flags are set in opposition, so each kind is shown once as a fixed blast without
        // perk and once as an impact-only blast with perk. That covers both variants without
        // looping over each flag.
        e.fixedBlast = !perk;
        e.blastImpactOnly = perk;
        e.hitEntity = target;
        e.surfaceIndex = 2;
        HitGeometry g{Vec3(10.5f, 2.5f, -29.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, 0.0f, -1.0f), 4.0f, 1.0f};
        if (blast)
          ScenePresentation::PresentBlast(1, e, g);
        else
          ScenePresentation::PresentHit(1, e, g, g);
        EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached) << kind << " blast " << blast << " perk " << perk;
      }
  // Guards against an empty pass: if nothing had been presented, the key count would also have
  // stayed the same.
  EXPECT_FALSE(rec.lines.empty()) << "the hits were presented, so their keys were read";
}

TEST_F(ProjectileEventsTest, AClientPresentsAWorldHitAndABlastAsTheServerDid) {
  FakeNetworkSystem net;
  struct Case {
    bool blast;
    const char* def;
  };
  // The hit of "quiet" has no blast effect or sound and goes to slot 4 alone, whose camera is 10 m
  // away. Both blasts go to everyone: "shell" by its effect and sound, "stun" because fixedBlast
  // selects the one blast effect it has.
  for (const Case c : {Case{false, "quiet"}, Case{true, "shell"}, Case{true, "stun"}}) {
    net.sent.clear();
    NearEffectThrottle::Get()->Reset();
    rec.Clear();
    HitEvent e = Event(c.def);
    e.surfaceIndex = c.blast ? -1 : 1;
    e.fixedBlast = c.blast;
    HitGeometry g{Vec3(-120.25f, 7.5f, 300.0f), Vec3(0.0f, 0.0f, 1.0f), Vec3(1.0f, 0.0f, 0.0f), 6.0f, 0.0f};
    net.clients[4] = true;
    views[4].cameraPosition = g.position + Vec3(0.0f, 0.0f, 10.0f);
    if (c.blast)
      ScenePresentation::PresentBlast(1, e, g);
    else
      ScenePresentation::PresentHit(1, e, g, g);
    const std::vector<std::string> serverLines = rec.lines;
    const std::vector<Vec3> serverPlaces = rec.places;
    ASSERT_EQ(net.sent.size(), 1u) << c.def;
    EXPECT_EQ(net.sent[0].client, c.blast ? -1 : 4) << c.def;
    rec.Clear();
    // The server's blast light was noted in this same process. Left in place, it would count as a
    // recent light at the same spot and the client's light line would be missing.
    NearEffectThrottle::Get()->Reset();
    DeliverLast(net);
    EXPECT_EQ(rec.lines, serverLines) << c.def;
    ExpectNear(rec.places, serverPlaces, 0.02f);
  }
}

TEST_F(ProjectileEventsTest, ImpactStuckProjectileAndDeploySoundPresentAlikeOnTheClient) {
  FakeNetworkSystem net;
  net.clients[2] = true;
  views[2].cameraPosition = Vec3(0.0f, 0.0f, 0.0f);
  views[2].cameraForward = Vec3(0.0f, 0.0f, -1.0f);
  HitEvent e = Event("shell");
  e.surfaceIndex = 3;
  HitGeometry g{Vec3(1.0f, 0.0f, -100.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, 0.0f, -1.0f), 0.0f, 0.0f};
  // An impact goes to the clients that can see it even though "shell" has a blast effect and
  // sound, which would send a hit to everyone. Slot 2 looks along -z with the impact about 100 m
  // ahead, too far for the 30 m rule but within 250 m.
  ScenePresentation::PresentImpact(1, e, g);
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].client, 2) << "100 m in front of the camera";
  const std::vector<std::string> impact = rec.lines;
  rec.Clear();
  DeliverLast(net);
  EXPECT_EQ(rec.lines, impact);

  rec.Clear();
  PlayDeploySound(1, DefIndex("shell"), Vec3(3.0f, 4.0f, 5.0f));
  EXPECT_EQ(rec.lines, (std::vector<std::string>{"cue snd/deploy"}));
  ASSERT_EQ(net.sent.size(), 2u);
  EXPECT_EQ(net.sent[1].client, -1);
  rec.Clear();
  DeliverLast(net);
  EXPECT_EQ(rec.lines, (std::vector<std::string>{"cue snd/deploy"}));

  // Stuck in the target: sent in its frame, put back through its transform.
  const Vec3 at(10.2f, 2.4f, -29.5f);
  BitStream m;
  // The message is written directly because StickOnHit leaves no copy on a replicated plain entity
  // such as this target. This checks the encoding alone: the place must survive the way into the
  // turned frame and back to within a centimetre.
  StuckProjectileMessage::Write(m, DefIndex("shell"), target, at, Vec3(0.0f, 0.0f, -1.0f), 1.5f);
  net.Broadcast(kNetNoClient, m, 0, kNetReliableOrdered, false);
  rec.Clear();
  DeliverLast(net);
  ASSERT_EQ(rec.lines, (std::vector<std::string>{"stuck " + std::to_string(DefIndex("shell")) + " on target scale 1.500000"}));
  EXPECT_LT((rec.places[0] - at).Length(), 0.01f);
}

// [SECTION] What a hit leaves behind
TEST_F(ProjectileEventsTest, AStuckShotStaysInItsTargetOnBothSidesAndItsBombIsAskedFor) {
  // Static because the hook is a plain function pointer, so its lambda cannot capture a local. It
  // is cleared at the start so that a repeated run in the same process does not see the last run's
  // value.
  static std::string s_bomb;
  s_bomb.clear();
  ProjectileEvents().spawnStickyBomb = [](Projectile&, const char* def, const SweepHit&, const Vec3&) { s_bomb = def; };
  FakeNetworkSystem net;
  Transform t = Transform::Identity();
  t.position = Vec3(10.0f, 2.5f, -28.0f);
  Projectile* dart = AsProjectile(world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("dart"))),
                                                                 Projectile::s_class, Guid(), 0, 3, nullptr, t, 0,
                                                                 nullptr, false));
  ASSERT_NE(dart, nullptr);
  // The first record is an entity of the level without network id; the second the replicated target,
  // which a plain entity's replica does not take.
  SweepHit hits[2];
  hits[0].entity = target;
  // A decoy place. The shot sticks to the second record's entity, so taking the first record
  // instead would show the copy at (3, 3, 3).
  hits[0].position = Vec3(3, 3, 3);
  hits[1].entity = Spawn("bare", Vec3(10.0f, 2.0f, -29.0f));
  hits[1].position = Vec3(10.1f, 2.4f, -29.0f);
  StickOnHit(*dart, 1, hits, 2, t.position, Vec3(0, 0, -1), nullptr, hits[1].entity, t);
  EXPECT_EQ(s_bomb, "bomb");
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0], "stuck " + std::to_string(DefIndex("dart")) + " on target scale 1.000000");
  EXPECT_LT((rec.places[0] - hits[1].position).Length(), 1e-4f) << "the hit entity's own record";
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].client, -1);
  rec.Clear();
  DeliverLast(net);
  // The line's text is not compared with the server's here, because the client cannot look the
  // entity up by id; what must agree is the place.
  ASSERT_EQ(rec.lines.size(), 1u) << "sent with its world position: the entity has no network id";
  EXPECT_LT((rec.places[0] - hits[1].position).Length(), 0.01f);
  rec.Clear();
  StickOnHit(*dart, 1, hits, 2, t.position, Vec3(0, 0, -1), nullptr, target, t);
  EXPECT_TRUE(rec.lines.empty()) << "a replicated plain entity takes no stuck copy";

  // A body whose physics frame lags the pose it is shown at by a metre: the copy keeps its place on it.
  RigidObject lagging;
  lagging.owner = hits[1].entity;
  lagging.groupBit = 1u;
  // The physics pose is at z -30 and the shown pose at z -29. The hit at z -29 is therefore 1 m in
  // front of the body in its physics frame, and the same offset from the shown pose gives z -28,
  // the value expected below.
  lagging.motionState.world = btTransform(btQuaternion::getIdentity(), btVector3(10.0f, 2.0f, -30.0f));
  lagging.renderPosition = Vec3(10.0f, 2.0f, -29.0f);
  lagging.renderRotation = Quat::Identity();
  SweepHit onBody = hits[1];
  onBody.body = &lagging;
  rec.Clear();
  StickOnHit(*dart, 1, &onBody, 1, t.position, Vec3(0, 0, -1), nullptr, onBody.entity, t);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_LT((rec.places[0] - Vec3(10.1f, 2.4f, -28.0f)).Length(), 1e-4f);

  // A shot without a model, a bomb or "stuck" leaves nothing.
  Projectile* plain = AsProjectile(world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("plainshot"))),
                                                                  Projectile::s_class, Guid(), 0, 3, nullptr, t, 0,
                                                                  nullptr, false));
  rec.Clear();
  StickOnHit(*plain, 1, hits, 2, t.position, Vec3(0, 0, -1), nullptr, hits[1].entity, t);
  EXPECT_TRUE(rec.lines.empty());
  ProjectileEvents().spawnStickyBomb = nullptr;
}

TEST_F(ProjectileEventsTest, ShotsStickToBodiesUnlessTheirLowestGroupIsFifteenAndToFewReplicatedKinds) {
  RigidObject body;
  SweepHit hit;
  hit.body = &body;
  struct Case {
    u32 groupBit;
    bool sticks;
  };
  // The lowest set bit decides. 0x8000 and 0x18000 both have bit 15 lowest and refuse the shot;
  // 0x8004 also has bit 15, but bit 2 is lower, so the shot sticks. Testing for bit 15 alone would
  // get that third case wrong.
  for (const Case c : {Case{0x8000u, false}, Case{0x18000u, false}, Case{0x8004u, true}, Case{0x1u, true}}) {
    body.groupBit = c.groupBit;
    EXPECT_EQ(CanStickToHit(hit), c.sticks) << std::hex << c.groupBit;
  }
  // With no body the group rule has nothing to test, and the answer depends on the kind of entity
  // and whether it has a network id.
  hit.body = nullptr;
  hit.entity = Spawn("bare", Vec3());
  EXPECT_TRUE(CanStickToHit(hit)) << "an entity without network id";
  hit.entity = target;
  EXPECT_FALSE(CanStickToHit(hit)) << "a replicated plain entity";
}

// [SECTION] Recipients
TEST_F(ProjectileEventsTest, HitsWithoutBlastEffectOrSoundGoOnlyToClientsThatSeeThem) {
  FakeNetworkSystem net;
  const Vec3 at(0.0f, 0.0f, 0.0f);
  struct Slot {
    u32 slot;
    Vec3 camera, forward;
    bool taken;
  };
  const Slot slots[] = {
      {0, Vec3(0, 0, 25), Vec3(0, 0, 1), true},     // 25 m, looking away: within 30 m
      {1, Vec3(0, 0, 200), Vec3(0, 0, -1), true},   // 200 m, facing it
      {2, Vec3(0, 0, 200), Vec3(0, 0, 1), false},   // 200 m behind the camera
      {3, Vec3(0, 0, 260), Vec3(0, 0, -1), false},  // beyond 250 m
      {5, Vec3(0, 0, 900), Vec3(0, 0, 1), true},    // far away, but the shooter
  };
  // Collected as one bit per slot: slots 0, 1 and 5 give 1 + 2 + 32 = 35. Slot 4 is absent because
  // it is not connected.
  u32 expected = 0;
  for (const Slot& s : slots) {
    net.clients[s.slot] = true;
    views[s.slot].cameraPosition = s.camera;
    views[s.slot].cameraForward = s.forward;
    if (s.taken) expected |= 1u << s.slot;
  }
  EXPECT_EQ(NearbyClientMask(at, nullptr, 5), expected);
  HitEvent e = Event("quiet");
  e.playerIndex = 5;
  HitGeometry g{at, Vec3(0, 1, 0), Vec3(0, 0, -1), 0.0f, 0.0f};
  ScenePresentation::PresentHit(1, e, g, g);
  std::vector<i32> to;
  for (const FakeNetworkSystem::Sent& m : net.sent) to.push_back(m.client);
  EXPECT_EQ(to, (std::vector<i32>{0, 1, 5})) << "one reliable send per slot, ascending";

  net.sent.clear();
  ScenePresentation::PresentBlast(1, Event("bare"), g);
  EXPECT_TRUE(net.sent.empty()) << "a blast without effects and sound sends nothing";
  // Layer 2 with the same definition and place that is sent on layer 1 just below, so the layer
  // alone accounts for the silence.
  ScenePresentation::PresentBlast(2, Event("shell"), g);
  EXPECT_TRUE(net.sent.empty()) << "cinematic events are never sent";
  ScenePresentation::PresentBlast(1, Event("shell"), g);
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].client, -1);

  // While a replay is recorded it keeps such a hit, also one no client is near enough to be told of.
  net.sent.clear();
  // Without a shooter, slot 5 loses its place among the recipients. The hit 2,000 m away then
  // reaches nobody, while the one at the origin still reaches slots 0 and 1.
  e.playerIndex = -1;
  const HitGeometry far{Vec3(0, 0, -2000), Vec3(0, 1, 0), Vec3(0, 0, -1), 0.0f, 0.0f};
  ScenePresentation::PresentHit(1, e, far, far);
  EXPECT_TRUE(net.sent.empty());
  EXPECT_TRUE(rec.recordedIds.empty()) << "nothing is recorded";
  rec.recording = true;
  ScenePresentation::PresentHit(1, e, far, far);
  EXPECT_TRUE(net.sent.empty());
  ScenePresentation::PresentHit(1, e, g, g);
  EXPECT_EQ(net.sent.size(), 2u) << "slots 0 and 1 see the second";
  // One record per hit, not per send: the far hit was sent to nobody and the near one to two
  // slots, yet each appears once.
  EXPECT_EQ(rec.recordedIds, (std::vector<u8>{180, 180}));
  rec.recording = false;
}

// [SECTION] Refusals
TEST_F(ProjectileEventsTest, BrokenHitMessagesAreDroppedWhole) {
  const HitGeometry g{Vec3(1, 2, 3), Vec3(0, 1, 0), Vec3(0, 0, -1), 2.0f, 1.0f};
  struct Case {
    const char* what;
    void (*spoil)(HitEvent& e, HitGeometry& hit, HitGeometry& blast);
    bool blast;
  };
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // The spoiling functions are stored as plain function pointers, so their lambdas cannot capture
  // the local value and read this static instead.
  static f32 s_nan;
  s_nan = nan;
  const Case cases[] = {
      {"def index past the table", [](HitEvent& e, HitGeometry&, HitGeometry&) { e.defIndex = 40000; }, false},
      {"group 65", [](HitEvent& e, HitGeometry&, HitGeometry&) { e.relationshipGroup = 65; }, false},
      {"surface past the table", [](HitEvent& e, HitGeometry&, HitGeometry&) { e.surfaceIndex = 8; }, false},
      {"NaN hit impulse", [](HitEvent&, HitGeometry& h, HitGeometry&) { h.impulse = s_nan; }, false},
      {"NaN blast impulse", [](HitEvent&, HitGeometry&, HitGeometry& b) { b.impulse = s_nan; }, true},
      {"radius above 1,000 m", [](HitEvent&, HitGeometry&, HitGeometry& b) { b.radius = 2000.0f; }, false},
      {"blast radius NaN", [](HitEvent&, HitGeometry&, HitGeometry& b) { b.radius = s_nan; }, true},
  };
  for (const Case& c : cases) {
    HitEvent e = Event("shell");
    HitGeometry hit = g, blast = g;
    c.spoil(e, hit, blast);
    BitStream m;
    if (c.blast)
      HitEventMessage::WriteBlast(m, e, blast, false);
    else
      HitEventMessage::WriteHit(m, e, hit, blast, false, false);
    // Read expects the stream past the 8-bit message id. The handler further down reads the id
    // itself, so the offset goes back to 0 before the same message is delivered that way.
    m.readOffset = 8;
    HitEventMessage::Decoded d;
    EXPECT_FALSE(HitEventMessage::Read(m, rec.surfaces, d)) << c.what;
    rec.Clear();
    m.readOffset = 0;
    GameMessages::CL_OnMsg(m);
    EXPECT_TRUE(rec.lines.empty()) << c.what << ": nothing is presented";
  }
  // A player byte of 40 and a truncated message are refused too.
  BitStream m;
  HitEventMessage::WriteHit(m, Event("shell"), g, g, false, false);
  // The widths of the fields ahead of the player byte add up to 114 bits. A field added, moved or
  // resized before it in WriteHit must be followed here, or the 40 lands in another field and the
  // test no longer checks the player.
  const u32 playerBit = 8 + 16 + 32 + 8 + 17 + 1 + 32;
  BitStream spoilt;
  // Copies bits 0 to 113, writes 40 in the next eight and continues from bit 122. The length stays
  // the same, so the refusal comes from the value and not from truncation.
  spoilt.AppendRange(m, 0, playerBit);
  spoilt.WriteU8(40);
  spoilt.AppendRange(m, playerBit + 8, m.bitsUsed - playerBit - 8);
  spoilt.readOffset = 8;
  HitEventMessage::Decoded d;
  EXPECT_FALSE(HitEventMessage::Read(spoilt, rec.surfaces, d)) << "player 40";
  // Cuts soon after the id, further into the fields and five bits before the end. The last shows
  // that even a message missing less than a byte is refused.
  for (u32 cut : {20u, 60u, m.bitsUsed - 5}) {
    BitStream shortened;
    shortened.AppendRange(m, 0, cut);
    shortened.readOffset = 8;
    EXPECT_FALSE(HitEventMessage::Read(shortened, rec.surfaces, d)) << cut;
  }
  // The control case: the same message with nothing changed must read, otherwise the refusals
  // above could have come from the baseline itself.
  m.readOffset = 8;
  EXPECT_TRUE(HitEventMessage::Read(m, rec.surfaces, d)) << "the unspoilt message reads";
}

TEST_F(ProjectileEventsTest, BrokenImpactStuckAndDeployMessagesAreDropped) {
  FakeNetworkSystem net(false);
  // Rewinds the message, hands it to the client's handler and returns how many lines were
  // presented, so 0 means it was dropped without a trace.
  auto deliver = [&](BitStream& m) {
    m.readOffset = 0;
    rec.Clear();
    GameMessages::CL_OnMsg(m);
    return rec.lines.size();
  };
  HitEvent e = Event("shell");
  e.surfaceIndex = 50;
  HitGeometry g{Vec3(1, 2, 3), Vec3(0, 1, 0), Vec3(0, 0, -1), 0.0f, 0.0f};
  BitStream impact;
  ImpactEventMessage::Write(impact, e, g, false);
  EXPECT_EQ(deliver(impact), 0u) << "surface 50 of 8";
  // The surface is made valid again so that the group is the one fault left in the next message.
  e.surfaceIndex = 1;
  e.relationshipGroup = 70;
  BitStream group;
  ImpactEventMessage::Write(group, e, g, false);
  EXPECT_EQ(deliver(group), 0u) << "group 70";
  for (f32 scale : {0.0f, std::numeric_limits<f32>::infinity(), 1e7f}) {
    BitStream stuck;
    StuckProjectileMessage::Write(stuck, DefIndex("shell"), nullptr, Vec3(1, 1, 1), Vec3(0, 0, -1), scale);
    EXPECT_EQ(deliver(stuck), 0u) << scale;
  }
  BitStream deploy;
  DeploySoundMessage::Write(deploy, 30000, Vec3(1, 1, 1));
  EXPECT_EQ(deliver(deploy), 0u) << "def index past the table";
}

// [SECTION] Presentation rules
TEST_F(ProjectileEventsTest, APresentEmptyVariantShowsNothingAndFixedBlastsTakeTheirOwn) {
  const ScriptTable& shell = *defs.Find(NameTable::Intern(StringView("shell")))->scriptTable;
  // This definition has a fixed blast effect and no plain one, the reverse of "shell". A fixed
  // blast of "shell" falls back to its plain effect, but a plain blast of "stun" does not borrow
  // the fixed one and gets null.
  const ScriptTable& stun = *defs.Find(NameTable::Intern(StringView("stun")))->scriptTable;
  EXPECT_EQ(ChooseBlastEffect(shell, true, false), nullptr) << "present but empty";
  EXPECT_STREQ(ChooseBlastEffect(shell, false, true), "fx/blast") << "no fixed variant";
  EXPECT_STREQ(ChooseBlastEffect(stun, false, true), "fx/fixed");
  EXPECT_EQ(ChooseBlastEffect(stun, false, false), nullptr);
}

TEST_F(ProjectileEventsTest, BlastLightsOfOneDefCloseTogetherWithinTheirLifeAreShownOnce) {
  const ScriptTable& shell = *defs.Find(NameTable::Intern(StringView("shell")))->scriptTable;
  SpawnBlastLight(1, shell, Vec3(0, 0, 0));
  SpawnBlastLight(1, shell, Vec3(1, 0, 0));  // 1 m: 1 < 4 squared metres
  EXPECT_EQ(rec.lines.size(), 1u);
  SpawnBlastLight(1, shell, Vec3(3, 0, 0));  // 3 m: 9 >= 4
  EXPECT_EQ(rec.lines.size(), 2u);
  // Expiry at exactly the end of the life already removes the light, as the count of 0 shows. The
  // next light uses the place that was refused above, so its line proves that the place has become
  // free.
  NearEffectThrottle::Get()->Expire(50.0 + RecentBlastLights::kLifeSeconds);
  EXPECT_EQ(RecentBlastLights::Count(), 0u);
  SpawnBlastLight(1, shell, Vec3(1, 0, 0));
  EXPECT_EQ(rec.lines.size(), 3u) << "after 0.3 s the place is free again";
}

TEST_F(ProjectileEventsTest, CameraShakeFallsWithDistanceUpToTheMaximum) {
  const ScriptTable& shell = *defs.Find(NameTable::Intern(StringView("shell")))->scriptTable;
  rec.camera = true;
  rec.cameraAt = Vec3(0, 0, 0);
  // The definition gives an impulse of 2 and a maximum distance of 20 m. At 5 m the strength is 2
  // x (1 - 5 / 20) = 1.5, and the direction is the unit vector from the camera towards the blast.
  ProjectileEffects::CameraExplosionShake(1, Vec3(5, 0, 0), shell);
  ASSERT_EQ(rec.shakes.size(), 1u);
  EXPECT_FLOAT_EQ(rec.shakes[0].second, 1.5f);
  EXPECT_FLOAT_EQ(rec.shakes[0].first.x, 1.0f);
  ProjectileEffects::CameraExplosionShake(1, Vec3(25, 0, 0), shell);
  ProjectileEffects::CameraExplosionShake(2, Vec3(5, 0, 0), shell);
  EXPECT_EQ(rec.shakes.size(), 1u) << "beyond the maximum, or a layer not shown";
}

TEST_F(ProjectileEventsTest, TheWhizPointIsTheFootOfThePerpendicularOrASegmentEnd) {
  struct Case {
    Vec3 listener;
    Vec3 expected;
  };
  const Vec3 a(10, 0, 0), b(110, 0, 0);
  // The limit is a squared distance, 49 for 7 m, and a zero vector means no point. A listener 3 m
  // off the middle gets the foot (9 < 49), one 8 m off gets none (64). Beyond the ends the point
  // is clamped: x 113 gives the end at 110, while x 1 is 9 m from the start (81) and gets none.
  for (const Case& c : {Case{Vec3(60, 3, 0), Vec3(60, 0, 0)}, Case{Vec3(60, 8, 0), Vec3()},
                        Case{Vec3(113, 0, 0), Vec3(110, 0, 0)}, Case{Vec3(1, 0, 0), Vec3()},
                        Case{Vec3(8, 1, 0), Vec3(10, 0, 0)}}) {
    const Vec3 p = ClosestSegmentPoint(c.listener, a, b, 49.0f);
    EXPECT_LT((p - c.expected).Length(), 1e-4f) << c.listener.x << "," << c.listener.y;
  }
}

TEST_F(ProjectileEventsTest, ALowpassBlastStunsNearTheLocalPlayerButNotDuringACinematic) {
  const ScriptTable& stun = *defs.Find(NameTable::Intern(StringView("stun")))->scriptTable;
  EngineEntity* me = Spawn("bare", Vec3(0, 0, 0));
  // The box reaches 2 m along z, and the distance is taken to the box and not to its centre. The
  // blast at 11.5 m would be outside the radius of 10 if measured from the centre, yet it stuns.
  me->m_localBoundsMin = Vec3(-1, -1, -2);
  me->m_localBoundsMax = Vec3(1, 1, 2);
  rec.me = me;
  ApplyBlastLowpass(1, stun, Vec3(0, 0, 11.5f), nullptr);  // 9.5 m outside the box of radius 10
  ASSERT_EQ(rec.lines, (std::vector<std::string>{"cue event:/stun/direct_hit"}));
  ApplyBlastLowpass(1, stun, Vec3(0, 0, 13.0f), nullptr);  // 11 m outside
  EXPECT_EQ(rec.lines.size(), 1u);
  // With layer 2 alone active, a blast on layer 1 is not heard, even at 1 m from the box and with
  // the local player as the entity hit. TearDown puts the layers back.
  activeGameLayers = 2;
  ApplyBlastLowpass(1, stun, Vec3(0, 0, 3.0f), me);
  EXPECT_EQ(rec.lines.size(), 1u) << "a battle blast while a cinematic plays";
  // The car camera's reset stops the stun cue still playing, once.
  rec.stopped.clear();
  StopStunSound();
  EXPECT_EQ(rec.stopped, std::vector<i32>{1});
  // The handle is forgotten once stopped, so a second call does not stop it again.
  StopStunSound();
  EXPECT_EQ(rec.stopped.size(), 1u);
}

TEST_F(ProjectileEventsTest, AZeroImpulseHitStillRumblesTheLocalPlayerGently) {
  const ScriptTable& shell = *defs.Find(NameTable::Intern(StringView("shell")))->scriptTable;
  rec.me = target;
  // No impulse still gives a strength of 0.2, to the rumble and the haptic alike. The local player
  // must be the entity hit, and the flag that is true in the second call suppresses the rumble.
  ApplyHitImpulse(shell, target, 0.0f, Vec3(), Vec3(0, 0, -1), false, -1);
  ASSERT_EQ(rec.rumbles.size(), 1u);
  EXPECT_FLOAT_EQ(rec.rumbles[0], 0.2f);
  ASSERT_EQ(rec.haptics.size(), 1u);
  EXPECT_EQ(rec.haptics[0].kind, 3u);
  EXPECT_FLOAT_EQ(rec.haptics[0].strength, 0.2f);
  ApplyHitImpulse(shell, target, 0.0f, Vec3(), Vec3(0, 0, -1), true, -1);
  EXPECT_EQ(rec.rumbles.size(), 1u) << "a skipped rumble";
}

TEST_F(ProjectileEventsTest, TheBlastWaveIsWholeWithinAQuarterOfItsRadiusAndAQuarterAtIt) {
  // The separation is measured from the blast sphere's surface, negative inside it.
  struct Case {
    f32 distanceFromCentre, share;
  };
  const f32 radius = 8.0f;
  // The share is 1.25 - distance / radius, held to at most 1. With a radius of 8 m, 2 m gives
  // exactly 1, 5 m gives 0.625 and 8 m gives 0.25. The function takes the separation from the
  // surface, so 5 m is passed as -3.
  for (const Case c : {Case{0.0f, 1.0f}, Case{2.0f, 1.0f}, Case{5.0f, 0.625f}, Case{8.0f, 0.25f}}) {
    EXPECT_FLOAT_EQ(BlastWaveFalloff(radius, c.distanceFromCentre - radius), c.share) << c.distanceFromCentre;
  }
  // A radius of 0 has no meaningful share and gives 0, which keeps the ratio of distance to radius
  // from being taken.
  EXPECT_EQ(BlastWaveFalloff(0.0f, -1.0f), 0.0f);
}

TEST_F(ProjectileEventsTest, EffectColoursFollowTheLocalPlayersFriendsAndOwnAreas) {
  rec.mySlot = 1;
  rec.myGroup = 3;
  table.SetRelationship(3, 4, 0);
  table.SetRelationship(3, 3, 0);
  struct Case {
    i32 player;
    u32 group;
    bool area;
    f32 friendly;
  };
  // Group 4 is set as a friend of the local group 3, while group 5 has no relationship set and is
  // not friendly. The local player's own shot is friendly, but the same player's area is not. The
  // recorder's tint carries the type in x and the friendly flag in y, which is what gets compared.
  for (const Case c : {Case{2, 4, false, 1.0f}, Case{1, 3, false, 1.0f}, Case{1, 3, true, 0.0f}, Case{2, 5, false, 0.0f}}) {
    const Vec4 colour = EffectColour(c.player, c.group, 1, false, c.area);
    EXPECT_EQ(colour.y, c.friendly) << c.player << " " << c.group << " " << c.area;
    EXPECT_EQ(colour.x, 1.0f);
  }
  EngineEntity* me = Spawn("bare", Vec3(0, 0, 0));
  rec.me = me;
  me->m_setupFlags |= kEntityFriendlyFireResist;
  EXPECT_EQ(EffectColour(2, 4, 1, false, false).y, 0.0f) << "a local player who is nobody's friend: never friendly";
  // The complement is computed as an int, so it is cast back to the width of the flags. Clearing
  // the flag must bring the friendly colour back, which shows that it alone caused the change.
  me->m_setupFlags &= static_cast<u8>(~kEntityFriendlyFireResist);
  EXPECT_EQ(EffectColour(2, 4, 1, false, false).y, 1.0f);
  rec.mySlot = -1;
  // Group 3 is the local group and was friendly above, so the missing slot alone makes the
  // difference.
  EXPECT_EQ(EffectColour(2, 3, 2, true, false).y, 0.0f) << "no local player: never friendly";
}

}  // namespace
}  // namespace Game_Combat_ProjectileEvents_test
