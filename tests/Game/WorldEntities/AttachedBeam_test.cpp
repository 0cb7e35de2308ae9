/*
 * Checks AttachedBeamEntity from creation through thinking, network state and scripts, using fake
 * particles and sound with a real scene. Create only stores offsets, anchors and bones; Think then
 * resolves the anchors, places the beam item in the scene and moves the sound to the beam point
 * nearest the listener. The first fixture supplies definitions, effects and anchors. The second
 * adds base entities with bones and network ids, and calls the Lua function through script chunks.
 * Network ids given to entities live in a global list and have to be taken out again before the
 * world goes down.
 */
#include "Game/WorldEntities/AttachedBeam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "Core/Console/CVar.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Engine/Renderer/ParticleBeamContainer.h"
#include "Game/GameEntity/GameEntityFixtures.h"

namespace Game_WorldEntities_AttachedBeam_test {
namespace {
using particletest::FakeParticles;

// The listener is set by each test, because the position of a beam's sound depends on it.
struct ListenerSound final : FakeSoundSystem {
  Vec3 listener;
  Vec3 ListenerPosition() const override { return listener; }
};

// Keeps just the message text, in order. The tests register it for errors only and around the
// calls they examine, so the line count can be checked exactly.
struct Lines final : ILogListener {
  std::vector<std::string> lines;
  void Write(u32, const char*, int, const char* text) override { lines.emplace_back(text); }
};

class AttachedBeamTest : public entitytest::EntityFixture {
 protected:
  // Definitions are installed last, once the script system that builds their tables, the class
  // record they point to and the effects they name are in place.
  void SetUp() override {
    EntityFixture::SetUp();
    CVarRegistry::Init();
    world.SetScene(&scene);
    ASSERT_TRUE(ScriptSystem::Create());
    // The game's function table registers it in the program; this library's tests reach it directly.
    static const ScriptFunctionDesc beam = {"CreateAttachedBeam", "", "", &AttachedBeamEntity::CreateFromScript};
    ScriptSystem::Get()->RegisterFunction(beam);
    Rtti::RegisterClass(&AttachedBeamEntity::s_class);
    // This effect is loaded from the start, so a beam using it gets its item at the first Think.
    // The slow one stays unloaded until a test marks it loaded.
    laser = &particles.Add("effects/laser", true, 1, 1.0f, PARTICLE_EFFECT_LOOPED);
    slow = &particles.Add("effects/slow", false, 1, 1.0f, PARTICLE_EFFECT_LOOPED);
    AddDef("tether", "{ beam_effect = \"effects/laser\", work_sound = \"hum\" }");
    AddDef("slow_tether", "{ beam_effect = \"effects/slow\" }");
    // The table is handed the vector's address, so this must come after the last AddDef: a later
    // push could move the entries.
    defs.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
    EntityDefTable::Install(&defs);
  }
  // Beams go with the world first, then the scene carries out its pending removals. The definition
  // table is uninstalled before the entries behind it are cleared. The distance scale is a global
  // variable that one test changes, so it returns to its default here.
  void TearDown() override {
    world.Shutdown();
    Beams().RunRemovals();
    EntityDefTable::Install(nullptr);
    entries.clear();
    ScriptSystem::Shutdown();
    Sound_HackDistanceScale.ResetToDefault();
    EntityFixture::TearDown();
  }
  void AddDef(const char* name, const char* table) {
    EntityDefEntry& e = entries.emplace_back();
    e.nameId = entitytest::Name(name);
    e.table = gameentitytest::DefinitionTable(table);
    e.classRecord = &AttachedBeamEntity::s_class;
  }
  ParticleBeamContainer& Beams() { return scene.ParticleBeams(); }
  // Reads the end points the scene really holds, not the entity's own fields. The beam must
  // already have its item, which means after a Think that found the effect loaded.
  void Ends(const AttachedBeamEntity* b, Vec4& s, Vec4& e) { Beams().GetEndpoints(b->m_sceneItem, s, e); }
  // Makes a plain test entity without a network id. A beam therefore refers to it by handle until
  // a test adds an id.
  EngineEntity* Anchor(const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    return world.Container().CreateEntity(&testDef, entitytest::TestEntity::s_class, Guid(), 0, 3, nullptr, t, 0,
                                          nullptr, false);
  }

  Scene scene{StringView("test"), {}};
  std::vector<EntityDefEntry> entries;
  EntityDefTable defs;
  FakeParticles particles;
  ListenerSound sound;
  ParticleEffect* laser = nullptr;
  ParticleEffect* slow = nullptr;
};

TEST_F(AttachedBeamTest, WithoutAnchorsTheBeamRunsBetweenTheOffsetsAndTheSoundSitsNearestTheListener) {
  EXPECT_EQ(AttachedBeamEntity::Create(world, StringView("no_such_def"), Vec4(), Vec4(), nullptr, nullptr, -1, -1),
            nullptr);
  AttachedBeamEntity* b = AttachedBeamEntity::Create(world, StringView("tether"), Vec4(0, 2, 0, 0), Vec4(10, 2, 0, 0),
                                                     nullptr, nullptr, -1, -1);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->IsThinkEnabled());
  // Creation leaves the scene alone; the item appears at the first Think.
  EXPECT_FALSE(b->HasBeamItem());
  sound.listener = Vec3(4, 50, 7);
  b->Think();
  ASSERT_TRUE(b->HasBeamItem());
  Vec4 s, e;
  Ends(b, s, e);
  EXPECT_EQ(s, Vec4(0, 2, 0, 0));
  EXPECT_EQ(e, Vec4(10, 2, 0, 0));
  EXPECT_EQ(Beams().Item(b->m_sceneItem).params[0], 1.0f);
  ASSERT_NE(b->SoundInstance(), -1);
  FakeSoundSystem::Instance* hum = sound.Live(b->SoundInstance());
  EXPECT_EQ(hum->cue, entitytest::Name("hum"));
  // The beam runs along x from 0 to 10 at height 2. The listener at (4, 50, 7) projects onto it at
  // x = 4, which gives (4, 2, 0).
  EXPECT_EQ(hum->position, Vec3(4, 2, 0)) << "the nearest point of the beam";
  // Beyond the end: the end; the sound moves in sound space.
  Sound_HackDistanceScale.SetFloat(2.0f);
  // A listener at x = 30 is past the end, so the nearest point is held at (10, 2, 0). The scale of
  // 2 then makes it (20, 4, 0).
  sound.listener = Vec3(30, 0, 0);
  b->Think();
  EXPECT_EQ(hum->position, Vec3(20, 4, 0));
  // With equal ends there is no direction to project along, and the shared point itself is the
  // answer.
  EXPECT_EQ(AttachedBeamEntity::NearestOnBeam(Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(9, 9, 9)), Vec3(1, 1, 1))
      << "a beam of no length";
  // A nearest point at the origin stops the sound.
  AttachedBeamEntity* atOrigin = AttachedBeamEntity::Create(world, StringView("tether"), Vec4(-5, 0, 0, 0),
                                                            Vec4(5, 0, 0, 0), nullptr, nullptr, -1, -1);
  // The beam passes through the origin, and the point nearest to (0, 3, 0) is exactly (0, 0, 0).
  sound.listener = Vec3(0, 3, 0);
  atOrigin->Think();
  EXPECT_EQ(atOrigin->SoundInstance(), -1);

  b->Remove();
  EXPECT_EQ(hum->state, CUE_INSTANCE_STOPPED);
  EXPECT_FALSE(b->HasBeamItem());
}

TEST_F(AttachedBeamTest, TheBeamFollowsItsAnchorsGoesWithARemovedOneAndHidesForAnInvalidOne) {
  EngineEntity* ship = Anchor(Vec3(100, 0, 0));
  EngineEntity* rock = Anchor(Vec3(0, 0, 50));
  // Offsets add to the anchors' positions: (100, 0, 0) with (0, 1, 0) gives (100, 1, 0), and (0,
  // 0, 50) with (0, 0, 2) gives (0, 0, 52).
  AttachedBeamEntity* b =
      AttachedBeamEntity::Create(world, StringView("tether"), Vec4(0, 1, 0, 0), Vec4(0, 0, 2, 0), ship, rock, -1, -1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_startAnchor.kind, AttachedBeamEntity::kHandleAnchor);
  b->Think();
  Vec4 s, e;
  Ends(b, s, e);
  EXPECT_EQ(s, Vec4(100, 1, 0, 0));
  EXPECT_EQ(e, Vec4(0, 0, 52, 0));
  Transform t = ship->GetTransform();
  t.position = Vec3(100, 0, 10);
  ASSERT_TRUE(ship->SetTransform(t));
  // Anchors are read anew at each Think, so the moved ship shows up without any call on the beam.
  // The start keeps its offset of 1 in y.
  b->Think();
  Ends(b, s, e);
  EXPECT_EQ(s, Vec4(100, 1, 10, 0));

  // An anchor that is being removed takes the beam with it.
  rock->Remove();
  b->Think();
  EXPECT_TRUE(b->IsRemoved());
  EXPECT_FALSE(b->HasBeamItem());
  EXPECT_EQ(AttachedBeamEntity::Create(world, StringView("tether"), Vec4(), Vec4(), ship, rock, -1, -1), nullptr)
      << "a removed anchor is refused";

  // A network anchor that no longer resolves only silences and hides the beam.
  EngineEntity* buoy = Anchor(Vec3(5, 0, 0));
  // Once the entity has a network id, the beam refers to it by that id and the level serial
  // instead of a handle.
  EntityList::AddForceId(buoy, EntityList::kNone, 0);
  ASSERT_NE(buoy->NetworkId(), kNoNetworkId);
  AttachedBeamEntity* held =
      AttachedBeamEntity::Create(world, StringView("tether"), Vec4(), Vec4(1, 1, 1, 0), buoy, nullptr, -1, -1);
  EXPECT_EQ(held->m_startAnchor.kind, AttachedBeamEntity::kNetworkAnchor);
  sound.listener = Vec3(3, 3, 3);
  held->Think();
  ASSERT_TRUE(held->HasBeamItem());
  // The handle is kept because the test must look up this very cue after the beam has let go of
  // it.
  const i32 hum = held->SoundInstance();
  ASSERT_NE(hum, -1);
  // The id still belongs to a living entity, but the serial no longer matches, so the anchor does
  // not resolve. Unlike a removed anchor, this leaves the beam entity alive.
  held->m_startAnchor.levelSerial += 1;  // a reference of another level
  held->Think();
  EXPECT_FALSE(held->IsRemoved());
  EXPECT_FALSE(held->HasBeamItem());
  EXPECT_EQ(sound.Live(hum)->state, CUE_INSTANCE_STOPPED);
  EntityList::Remove(buoy);
}

TEST_F(AttachedBeamTest, ABeamWaitsForItsEffect) {
  AttachedBeamEntity* b = AttachedBeamEntity::Create(world, StringView("slow_tether"), Vec4(0, 0, 0, 0),
                                                     Vec4(0, 5, 0, 0), nullptr, nullptr, -1, -1);
  b->Think();
  EXPECT_FALSE(b->HasBeamItem());
  b->Think();  // the load is pending: not asked again
  EXPECT_FALSE(b->HasBeamItem());
  slow->loaded = true;
  // The finished load creates the item by itself; no Think runs between here and the check.
  UpdateParticleEffectLoads(world);
  ASSERT_TRUE(b->HasBeamItem());
  Vec4 s, e;
  Ends(b, s, e);
  EXPECT_EQ(e, Vec4(0, 5, 0, 0));
}

TEST_F(AttachedBeamTest, TheNetStateCarriesOffsetsNetworkAnchorsAndBones) {
  EngineEntity* buoy = Anchor(Vec3(5, 0, 0));
  EntityList::AddForceId(buoy, EntityList::kNone, 0);
  EngineEntity* local = Anchor(Vec3(0, 0, 0));  // known by handle only
  // The ends differ on purpose: the start anchor has a network id and a bone, while the end anchor
  // has only a handle and no bone. One written state thus covers both forms.
  AttachedBeamEntity* b = AttachedBeamEntity::Create(world, StringView("tether"), Vec4(0.5f, -1.25f, 2, 0),
                                                     Vec4(-3, 0, 0.75f, 0), buoy, local, 7, -1);
  Lines log;
  LogDispatcher::AddListener(&log, LOG_ERROR);
  BitStream out, written;
  BitStreamDelta writer(nullptr, &written, &out, nullptr);
  b->WriteNetState(SnapshotContext(), writer);
  LogDispatcher::RemoveListener(&log);
  // Exactly one error is expected, since the start anchor can be sent.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "AttachedBeamEntity: the end anchor has no network id and is sent as none");

  // The copy starts with zero offsets, no anchors and no bones, so the values checked below must
  // have come from the stream.
  AttachedBeamEntity* copy =
      AttachedBeamEntity::Create(world, StringView("tether"), Vec4(), Vec4(), nullptr, nullptr, -1, -1);
  BitStream in(out.data, out.BytesUsed()), read;
  BitStreamDelta reader(nullptr, &read, nullptr, &in);
  ASSERT_TRUE(copy->ReadNetState(SnapshotContext(), reader));
  // Offsets are compared within a thousandth because each one's coordinates travel together in a
  // single 64-bit value.
  EXPECT_NEAR(copy->m_startOffset.x, 0.5f, 1e-3f);
  EXPECT_NEAR(copy->m_startOffset.y, -1.25f, 1e-3f);
  EXPECT_NEAR(copy->m_startOffset.z, 2.0f, 1e-3f);
  EXPECT_NEAR(copy->m_endOffset.x, -3.0f, 1e-3f);
  EXPECT_EQ(copy->m_startAnchor.kind, AttachedBeamEntity::kNetworkAnchor);
  EXPECT_EQ(copy->m_startAnchor.levelSerial, EntityList::LevelSerial());
  // An anchor travels as its index plus one, which leaves 0 free to mean none.
  EXPECT_EQ(copy->m_startAnchor.index, static_cast<i32>(buoy->NetworkId()));
  EXPECT_EQ(copy->m_endAnchor.index, -1) << "written as 0: no anchor";
  EXPECT_EQ(copy->m_startBone, 7);
  EXPECT_EQ(copy->m_endBone, -1);

  // Ids past every network id name no anchor, without overflowing.
  BitStream wide, wideCopy;
  BitStreamDelta wideWriter(nullptr, &wideCopy, &wide, nullptr);
  // The fields are written by hand in the order ReadNetState takes them: both offsets, both
  // anchors, then both bones. This makes it possible to send anchor numbers that no real entity
  // has.
  wideWriter.WriteDelta64(0);
  wideWriter.WriteDelta64(0);
  wideWriter.WriteVarUInt32(0x80000000u);
  wideWriter.WriteVarUInt32(0x7FFFFFFFu);
  wideWriter.WriteUInt32(0);
  wideWriter.WriteUInt32(0);
  BitStream wideIn(wide.data, wide.BytesUsed()), wideRead;
  BitStreamDelta wideReader(nullptr, &wideRead, nullptr, &wideIn);
  ASSERT_TRUE(copy->ReadNetState(SnapshotContext(), wideReader));
  EXPECT_EQ(copy->m_startAnchor.index, -1);
  // Taking one off 0x7FFFFFFF gives 0x7FFFFFFE, which is kept as an index. The start value,
  // 0x80000000, is one higher than that input and is read as no anchor.
  EXPECT_EQ(copy->m_endAnchor.index, 0x7FFFFFFE);

  // A stream that ends early fails and changes nothing.
  AttachedBeamEntity* other =
      AttachedBeamEntity::Create(world, StringView("tether"), Vec4(9, 9, 9, 0), Vec4(), nullptr, nullptr, 3, 4);
  // Only the first 4 bytes of the good state are offered. The beam was given unusual offsets and
  // bones beforehand, so a partly applied read would show.
  BitStream shortIn(out.data, 4), shortRead;
  BitStreamDelta shortReader(nullptr, &shortRead, nullptr, &shortIn);
  EXPECT_FALSE(other->ReadNetState(SnapshotContext(), shortReader));
  EXPECT_EQ(other->m_startOffset, Vec4(9, 9, 9, 0));
  EXPECT_EQ(other->m_startBone, 3);
  EntityList::Remove(buoy);
}

// Scripts make beams through the Lua function, in the world the game logic names, from networked base
// entities and their models' bones.
class AttachedBeamScriptTest : public AttachedBeamTest {
 protected:
  // The crane model lists root as bone 0 and hook as bone 1, the indices the tests expect. The
  // world given here is where script-made beams are created, and the callback tells the script
  // function whether it runs on a client.
  void SetUp() override {
    AttachedBeamTest::SetUp();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RenderModel& m = models.Add("models/crane", 0, 0);
    for (const char* bone : {"root", "hook"}) m.boneNames.PushBack(entitytest::Name(bone));
    craneDef = MakeDef(BaseEntity::s_class, "crane_def");
    AttachedBeamEntity::SetScriptWorld(&world, [] { return s_client; });
  }
  // The script world is cleared while the world still exists, and the network ids leave the global
  // list before the base fixture shuts the world down. The client flag is static and would
  // otherwise carry over to the next test.
  void TearDown() override {
    AttachedBeamEntity::SetScriptWorld(nullptr);
    s_client = false;
    for (EngineEntity* e : networked) EntityList::Remove(e);
    AttachedBeamTest::TearDown();
  }
  // A base entity at `at`, with the crane's model and a network id when asked.
  EngineEntity* Crane(const Vec3& at, bool withModel, bool withNetworkId) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e =
        world.Container().CreateEntity(&craneDef, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr);
    // Without a model the entity can still be an anchor at its root, but a named bone can't be
    // found on it.
    if (withModel) e->SetModelNow(entitytest::Name("models/crane"), SkinRequest{});
    if (withNetworkId) {
      EntityList::AddForceId(e, EntityList::kNone, 0);
      networked.push_back(e);
    }
    return e;
  }
  // The pushed value is taken off the stack again by lua_setglobal, so the Lua stack stays
  // balanced.
  void Global(const char* name, EngineEntity* e) {
    ScriptSystem::Get()->PushObject(e);
    lua_setglobal(ScriptSystem::GetState(), name);
  }
  void Global(const char* name, const Vec3& v) {
    ScriptValueAccess::PushVec3(ScriptSystem::GetState(), v);
    lua_setglobal(ScriptSystem::GetState(), name);
  }
  // Runs `call` as "made = <call>"; the beam it gave, or null. `error` gets the script error, if any.
  AttachedBeamEntity* Run(const std::string& call, std::string* error = nullptr) {
    lua_State* L = ScriptSystem::GetState();
    // Clearing the global first keeps a chunk that fails from handing back the beam of an earlier
    // call.
    lua_pushnil(L);
    lua_setglobal(L, "made");
    const std::string chunk = "made = " + call;
    const bool ok = ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("beam_test"), false);
    // The last error is read only after a failure, so success gives an empty text whatever went
    // wrong before.
    if (error) *error = ok ? "" : ScriptSystem::Get()->LastError();
    lua_getglobal(L, "made");
    RttiBase* obj = ScriptSystem::ToObject(L, -1);
    lua_pop(L, 1);
    // The script may have left nil or some other object in the global, so the class is checked
    // before the cast.
    return obj && obj->IsA(AttachedBeamEntity::s_class) ? static_cast<AttachedBeamEntity*>(obj) : nullptr;
  }

  // Static because the callback in SetUp captures nothing and so can't reach a member of the
  // fixture.
  static inline bool s_client = false;
  entitytest::FakeModelManager models;
  EntityDef craneDef;
  std::vector<EngineEntity*> networked;
};

TEST_F(AttachedBeamScriptTest, ScriptsMakeFreeAndAttachedBeams) {
  EngineEntity* crane = Crane(Vec3(0, 10, 0), true, true);
  EngineEntity* barge = Crane(Vec3(40, 0, 0), false, true);
  Global("crane", crane);
  Global("barge", barge);
  Global("a", Vec3(1, 2, 3));
  Global("b", Vec3(-4, 5, 6));

  // Without a start entity the start is a world position and its bone text is not looked at.
  AttachedBeamEntity* free = Run("CreateAttachedBeam('tether', a, nil, 'no_such_bone', b)");
  // A wrong bone name would make the call fail if it were checked, so a beam here shows that it is
  // skipped without an entity.
  ASSERT_NE(free, nullptr);
  EXPECT_EQ(free->m_startOffset, Vec4(1, 2, 3, 0));
  EXPECT_EQ(free->m_endOffset, Vec4(-4, 5, 6, 0));
  EXPECT_EQ(free->m_startAnchor.index, -1);
  EXPECT_EQ(free->m_endAnchor.index, -1);
  EXPECT_EQ(free->World(), &world);

  // Anchored at both ends: a named bone, and the root for an empty or missing bone text.
  AttachedBeamEntity* tied = Run("CreateAttachedBeam('tether', a, crane, 'hook', b, barge)");
  ASSERT_NE(tied, nullptr);
  EXPECT_EQ(tied->m_startAnchor.kind, AttachedBeamEntity::kNetworkAnchor);
  EXPECT_EQ(tied->m_startAnchor.index, static_cast<i32>(crane->NetworkId()));
  EXPECT_EQ(tied->m_endAnchor.index, static_cast<i32>(barge->NetworkId()));
  EXPECT_EQ(tied->m_startBone, 1);
  // The barge has no model, yet the missing bone text is accepted: bone 0 needs no lookup by name.
  EXPECT_EQ(tied->m_endBone, 0);
  AttachedBeamEntity* root = Run("CreateAttachedBeam('tether', a, crane, '', b, barge, '')");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->m_startBone, 0);
  EXPECT_EQ(root->m_endBone, 0);
  tied->Think();
  // The barge stands at (40, 0, 0) and the end offset is (-4, 5, 6), which puts the end at (36, 5,
  // 6).
  EXPECT_EQ(tied->EndPoint(), Vec3(36, 5, 6)) << "the end offset in the barge's frame";
}

TEST_F(AttachedBeamScriptTest, BadAnchorsAndDefinitionsAreLoggedAndMakeNothing) {
  Global("crane", Crane(Vec3(0, 10, 0), true, true));
  Global("bare", Crane(Vec3(5, 0, 0), false, true));   // no model item: it has no named bones
  Global("loner", Crane(Vec3(9, 0, 0), true, false));  // no network id
  Global("plain", Anchor(Vec3(1, 1, 1)));              // an entity, but no base entity
  Global("a", Vec3(1, 2, 3));
  // Each call has a single thing wrong, so exactly one line is logged. Between them they cover the
  // definition, the start and end entities, and the bones at both ends.
  const struct {
    const char* call;
    const char* logged;
  } cases[] = {
      {"CreateAttachedBeam('no_such_def', a, nil, '', a)",
       "CreateAttachedBeam: lua call: unable to spawn beam 'no_such_def'."},
      {"CreateAttachedBeam('tether', a, loner, '', a)", "CreateAttachedBeam: lua call: invalid startEntity: "},
      {"CreateAttachedBeam('tether', a, plain, '', a)", "CreateAttachedBeam: lua call: invalid startEntity: n/a"},
      {"CreateAttachedBeam('tether', a, crane, 'jib', a)",
       "CreateAttachedBeam: lua call: invalid startEntityBone 'jib' for startEntity: "},
      {"CreateAttachedBeam('tether', a, nil, '', a, loner)", "CreateAttachedBeam: lua call: invalid endEntity: "},
      {"CreateAttachedBeam('tether', a, nil, '', a, bare, 'hook')",
       "CreateAttachedBeam: lua call: invalid endEntityBone 'hook' for endEntity: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // A new recorder for each case keeps the line count from including earlier cases.
    Lines log;
    LogDispatcher::AddListener(&log, LOG_ERROR);
    std::string error;
    EXPECT_EQ(Run(c.call, &error), nullptr);
    LogDispatcher::RemoveListener(&log);
    // Bad content gives the script no beam but lets it run on, unlike the argument errors in the
    // next test.
    EXPECT_EQ(error, "") << "logged, not raised";
    ASSERT_EQ(log.lines.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check. The entity's description may follow the expected text.
    EXPECT_EQ(log.lines[0].rfind(c.logged, 0), 0u) << log.lines[0];
  }
  // Without a world to make it in, a known definition makes no beam either.
  AttachedBeamEntity::SetScriptWorld(nullptr);
  EXPECT_EQ(Run("CreateAttachedBeam('tether', a, nil, '', a)"), nullptr);
}

// Wrong argument counts and types stop the script with an error. The messages count arguments from
// zero, so #1 is the start offset and #4 the end offset.
TEST_F(AttachedBeamScriptTest, ArgumentErrorsAreRaisedAndAClientMakesNoBeamAtAll) {
  Global("a", Vec3(1, 2, 3));
  const struct {
    const char* call;
    const char* raised;
  } cases[] = {
      {"CreateAttachedBeam('tether', a, nil, '')", "Not enough arguments: 5 expected, but got just 4"},
      {"CreateAttachedBeam(7, a, nil, '', a)", "Bad #0 argument type: string expected"},
      {"CreateAttachedBeam('tether', 'a', nil, '', a)", "Bad #1 argument type: Vec3 expected"},
      {"CreateAttachedBeam('tether', a, nil, '', 5)", "Bad #4 argument type: Vec3 expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    std::string error;
    EXPECT_EQ(Run(c.call, &error), nullptr);
    // The message is looked for anywhere in the error, which leaves room for text that the script
    // system puts around it.
    EXPECT_NE(error.find(c.raised), std::string::npos) << error;
  }
  // A multiplayer client returns at once, before any check.
  s_client = true;
  std::string error;
  EXPECT_EQ(Run("CreateAttachedBeam('tether', a, nil, '', a)", &error), nullptr);
  // Without arguments this call would raise the count error if that check came before the client
  // test. Run rewrites the text each time, so the line below sees the result of this call.
  EXPECT_EQ(Run("CreateAttachedBeam()", &error), nullptr);
  EXPECT_EQ(error, "");
}
}  // namespace
}  // namespace Game_WorldEntities_AttachedBeam_test
