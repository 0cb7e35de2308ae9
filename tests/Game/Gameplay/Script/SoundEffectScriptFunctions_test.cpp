// The sound, effect and wind script functions on a server with clients: the cues played here and the
// messages the clients get, read back field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CarScriptFixture.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/GameMessages.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"

namespace Game_Gameplay_Script_SoundEffectScriptFunctions_test {
namespace soundscript_test {

// Keeps every play request with its settings.
class RecordingSound : public FakeSoundSystem {
 public:
  // One request, with the cue as text so that tests can compare it with the name a script gave.
  struct Play {
    std::string cue;
    CuePlayParams params;
  };
  // Records the request first, then starts the cue as the fake system does, so the caller still
  // gets a handle from StartCue.
  i32 InitInstance(u32 cue, const CuePlayParams& params) override {
    plays.push_back(Play{NameTable::GetText(cue), params});
    return StartCue(cue, params.position);
  }
  std::vector<Play> plays;
};

// A message read back: id, text, then what follows.
struct Message {
  // Reads the id and the text at once and leaves the stream at the first bit after the text. What
  // follows depends on the id, so the test reads it, in the order it was written.
  explicit Message(const FakeNetworkSystem::Sent& sent)
      : stream(sent.bytes.data(), static_cast<u32>(sent.bytes.size())) {
    // The bytes are rounded up, so the exact bit count has to be handed over for BitsLeftToRead to
    // be right. A sound with a 16-bit inflictor and the text "engine" takes 8 + 56 + 64 + 1 + 16 =
    // 145 bits, which fill 19 bytes with 7 bits to spare.
    stream.bitsUsed = sent.bits;
    u8 v = 0;
    stream.ReadU8(v);
    id = v;
    // Stops at the zero byte, which is consumed but not kept, or at the end of the data.
    for (u8 c = 0; stream.ReadU8(c) && c;) text.push_back(static_cast<char>(c));
  }
  // Moves the stream on by 64 bits, so it may be called once per message and before anything
  // behind the position is read. The packing loses precision; the tests allow 0.01.
  Vec3 Position() {
    u64 w = 0;
    stream.Read64(w);
    return ShortVec3::Unpack(w);
  }
  BitStream stream;
  u32 id = 0;
  std::string text;
};

class SoundScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    m_network.clients[1] = true;
  }
  // Makes a crate entity of the main world and puts it in the entity list under the given network
  // id.
  EngineEntity* Networked(u32 id) {
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView("Crate")));
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, 1, nullptr,
                                                                       Transform::Identity(), 0, nullptr, false);
    // The entity may have got an id of its own when it was created; it has to leave the list
    // before it is entered under another.
    if (e->NetworkId() != kNoNetworkId) EntityList::Remove(e);
    // Only a client takes ids given to it: the one way to place an entity at a chosen id.
    EngineFlags::SetBattleClient(true);
    EntityList::AddForceId(e, id, 0);
    // The flag is global, and the rest of the test must run as the server again.
    EngineFlags::SetBattleClient(false);
    return e;
  }
  // PushObject leaves the object on the Lua stack and lua_setglobal pops it, so the stack ends as
  // it began.
  void SetGlobal(const char* name, EngineEntity* e) {
    ScriptSystem::Get()->PushObject(e);
    lua_setglobal(ScriptSystem::GetState(), name);
  }

  RecordingSound m_sound;
  FakeNetworkSystem m_network{true};
};

TEST_F(SoundScript, SoundsPlayHereAndReachTheClients) {
  ASSERT_EQ(Call("PlaySound2D('boom')"), "ok");
  ASSERT_EQ(Call("PlaySound2D('')"), "ok");
  ASSERT_EQ(Call("PlaySound3D('hit', TestVec3(1, 2, 3))"), "ok");
  // An empty name plays nothing here and still reaches the clients.
  ASSERT_EQ(m_sound.plays.size(), 2u);
  // A 2D sound goes out in category 1 and a 3D one in category 3; entity -1 stands for a sound
  // tied to no entity.
  EXPECT_EQ(m_sound.plays[0].cue, "boom");
  EXPECT_EQ(m_sound.plays[0].params.category, 1);
  EXPECT_EQ(m_sound.plays[0].params.entityId, -1);
  EXPECT_EQ(m_sound.plays[0].params.volume, 1.0f);
  EXPECT_EQ(m_sound.plays[1].cue, "hit");
  EXPECT_EQ(m_sound.plays[1].params.category, 3);
  EXPECT_EQ(m_sound.plays[1].params.position, Vec3(1.0f, 2.0f, 3.0f));

  // Three messages for two plays: the empty name was sent too.
  ASSERT_EQ(m_network.sent.size(), 3u);
  for (const auto& s : m_network.sent) {
    EXPECT_EQ(s.client, -1) << "to every client";
    EXPECT_EQ(s.reliability, 1u);
  }
  // 171 with an empty text is the id and the zero byte.
  EXPECT_EQ(m_network.sent[1].bytes, (std::vector<u8>{0xAB, 0x00}));
  EXPECT_EQ(m_network.sent[1].bits, 16u);
  // The 2D message has id 171 and ends after its text; the 3D message has id 170 and carries a
  // position behind it.
  Message m2(m_network.sent[0]);
  EXPECT_EQ(m2.id, 171u);
  EXPECT_EQ(m2.text, "boom");
  Message m3(m_network.sent[2]);
  EXPECT_EQ(m3.id, 170u);
  EXPECT_EQ(m3.text, "hit");
  const Vec3 p = m3.Position();
  EXPECT_NEAR(p.x, 1.0f, 0.01f);
  EXPECT_NEAR(p.z, 3.0f, 0.01f);
  EXPECT_EQ(m3.stream.BitsLeftToRead(), 0u);

  // Sound off: nothing plays here, the clients still hear it.
  m_sound.enabled = false;
  ASSERT_EQ(Call("PlaySound2D('quiet')"), "ok");
  EXPECT_EQ(m_sound.plays.size(), 2u);
  EXPECT_EQ(m_network.sent.size(), 4u);

  // Without clients nothing is sent.
  m_network.active = false;
  m_sound.enabled = true;
  ASSERT_EQ(Call("PlaySound3D('hit', TestVec3(0, 0, 0))"), "ok");
  EXPECT_EQ(m_network.sent.size(), 4u);
  // The local play does not depend on the network: the plays go from 2 to 3 while the sends stay
  // at 4.
  EXPECT_EQ(m_sound.plays.size(), 3u);
}

TEST_F(SoundScript, SpectatableSoundsNameTheirInflictorCompactly) {
  // Network id + 1 of 65,535 fits 16 bits; 65,536 does not.
  EngineEntity* small = Networked(65534);
  EngineEntity* large = Networked(65535);
  ASSERT_EQ(small->NetworkId(), 65534u);
  ASSERT_EQ(large->NetworkId(), 65535u);
  SetGlobal("small", small);
  SetGlobal("large", large);
  // This crate was given no network id; the refusal below relies on that.
  SetGlobal("plain", Crate());
  ASSERT_EQ(Call("PlaySoundSpectatable('engine', TestVec3(4, 0, 0), small)"), "ok");
  ASSERT_EQ(Call("PlaySoundSpectatable('engine', TestVec3(4, 0, 0), large)"), "ok");
  ASSERT_EQ(m_network.sent.size(), 2u);
  // The message carries the id plus 1 behind a width bit: 65534 + 1 = 65535 is the largest 16-bit
  // value and goes with a 0 bit, 65535 + 1 = 65536 needs the 32-bit form and a 1 bit.
  struct Expect {
    bool wide;
    u32 value;
  } expect[] = {{false, 65535}, {true, 65536}};
  for (u32 i = 0; i < 2; ++i) {
    Message m(m_network.sent[i]);
    EXPECT_EQ(m.id, 169u);
    EXPECT_EQ(m.text, "engine");
    // Position() also moves the stream to the width bit, so this line has to stay ahead of the two
    // reads below.
    EXPECT_NEAR(m.Position().x, 4.0f, 0.01f);
    EXPECT_EQ(m.stream.ReadBit(), expect[i].wide);
    EXPECT_EQ(m.stream.ReadBitsValue(expect[i].wide ? 32 : 16), expect[i].value);
    EXPECT_EQ(m.stream.BitsLeftToRead(), 0u);
  }
  ASSERT_EQ(m_sound.plays.size(), 2u);
  // Locally the cue is tied to the entity's handle, not to the network id that the clients get.
  EXPECT_EQ(m_sound.plays[0].params.entityId, static_cast<i32>(small->Handle()));
  EXPECT_EQ(m_sound.plays[0].params.category, 3);

  // The viewed player's own car hears its variant; the clients get the plain name.
  PlayerControl::SV_SetPlayerControlledEntity(0, small);
  ASSERT_EQ(Call("PlaySoundSpectatable('engine', TestVec3(4, 0, 0), small)"), "ok");
  EXPECT_EQ(m_sound.plays.back().cue, "engine_p");
  EXPECT_EQ(Message(m_network.sent.back()).text, "engine");

  // An inflictor without a network id, or none at all, is the script's error.
  const size_t sends = m_network.sent.size();
  // The two calls fail at different places: the crate is a valid object and is refused inside the
  // function, with a log line, while the vector already fails the argument type check.
  for (const char* call : {"PlaySoundSpectatable('engine', TestVec3(0, 0, 0), plain)",
                           "PlaySoundSpectatable('engine', TestVec3(0, 0, 0), TestVec3(0, 0, 0))"}) {
    LogLines log;
    const std::string r = Call(call);
    if (std::string(call).find("plain") != std::string::npos) {
      EXPECT_EQ(r, "#undefined error#") << call;
      EXPECT_TRUE(log.Has("PlaySoundSpectatable: inflictor required.", LOG_ERROR));
    } else {
      EXPECT_EQ(r, "Bad #2 argument type: object expected") << call;
    }
  }
  // Neither refused call sent anything.
  EXPECT_EQ(m_network.sent.size(), sends);
  EXPECT_EQ(Call("PlaySoundSpectatable('engine', TestVec3(0, 0, 0))"),
            "Not enough arguments: 3 expected, but got just 2");
}

TEST_F(SoundScript, EffectsTakeAFrameAroundTheirNormal) {
  // A definition of the effect class is added first, as the test later looks in the world for an
  // entity of that class.
  EntityDefEntry fx;
  fx.nameId = NameTable::Intern(StringView("EffectEntity"));
  fx.classRecord = &EffectEntity::s_class;
  EntityDefTable::Get()->AddDefinitions(&fx, 1);

  ASSERT_EQ(Call("EmitEffect('sparks', TestVec3(1, 2, 3), TestVec3(0, 1, 0))"), "ok");
  ASSERT_EQ(m_network.sent.size(), 1u);
  Message m(m_network.sent[0]);
  EXPECT_EQ(m.id, 168u);
  EXPECT_EQ(m.text, "sparks");
  EXPECT_NEAR(m.Position().y, 2.0f, 0.01f);
  // Behind the position comes the direction, packed into 32 bits. It is compared with the same
  // packing of the expected normal, so the match is exact.
  u32 packed = 0;
  m.stream.ReadUInt32(packed);
  EXPECT_EQ(packed, PackDirectionSpherical(Vec3(0.0f, 1.0f, 0.0f)));
  EXPECT_EQ(m.stream.BitsLeftToRead(), 0u);

  // The effect entity: X the tangent (-1, 0, 1)/√2, Y the normal.
  EffectEntity* effect = nullptr;
  // Keeps the last effect entity found; after a single call there is only one.
  GameLogic::MainWorld()->Container().ForEachLive([&](EngineEntity* e) {
    if (e->GetClass()->IsA(EffectEntity::s_class)) effect = static_cast<EffectEntity*>(e);
  });
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->RequestedEffect(), NameTable::Intern(StringView("sparks")));
  const Transform& t = effect->GetTransform();
  // Rotating the unit axes shows the frame. (-1, 0, 1) is the cross product of (1, 1, 1) and the
  // normal (0, 1, 0), with length √2. For a normal along (1, 1, 1) that product is zero, which is
  // the diagonal case tried next.
  const Vec3 x = t.rotation.Rotate(Vec3(1.0f, 0.0f, 0.0f)), y = t.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  EXPECT_NEAR(x.x, -0.70710678f, 1e-5f);
  EXPECT_NEAR(x.z, 0.70710678f, 1e-5f);
  EXPECT_NEAR(y.y, 1.0f, 1e-5f);
  EXPECT_NEAR(t.position.z, 3.0f, 1e-6f);

  // A normal along the diagonal falls back to (nz, 0, -nx); a long normal is normalised first.
  const f32 d = 1.0f / std::sqrt(3.0f);
  char call[160];
  // Nine significant digits are enough to bring a float back unchanged, so the normal stays on the
  // diagonal after its way through text.
  std::snprintf(call, sizeof call, "EmitEffect('sparks', TestVec3(0, 0, 0), TestVec3(%.9g, %.9g, %.9g))", d, d, d);
  ASSERT_EQ(Call(call), "ok");
  ASSERT_EQ(Call("EmitEffect('sparks', TestVec3(0, 0, 0), TestVec3(0, 5, 0))"), "ok");
  Message longNormal(m_network.sent.back());
  // Called only to skip the 64 position bits in front of the direction.
  longNormal.Position();
  longNormal.stream.ReadUInt32(packed);
  EXPECT_EQ(packed, PackDirectionSpherical(Vec3(0.0f, 1.0f, 0.0f)));
  EXPECT_EQ(m_network.sent.size(), 3u);

  // What cannot be framed or packed is refused with an error and nothing is sent.
  struct Refusal {
    const char* call;
    const char* error;
  } refusals[] = {
      {"EmitEffect('sparks', TestVec3(0, 0, 0), TestVec3(0, 0, 0))", "EmitEffect: the normal (0, 0, 0) has no direction"},
      {"EmitEffect('sparks', TestVec3(0/0, 0, 0), TestVec3(0, 1, 0))", "EmitEffect: the position"},
      {"PlaySound3D('hit', TestVec3(1/0, 0, 0))", "PlaySound3D: the position"},
  };
  for (const Refusal& r : refusals) {
    LogLines log;
    EXPECT_EQ(Call(r.call), "ok") << r.call;
    ExpectOnlyError(log, r.error, r.call);
  }
  EXPECT_EQ(m_network.sent.size(), 3u);
  // An empty effect name makes no entity and still reaches the clients.
  u32 before = 0;
  GameLogic::MainWorld()->Container().ForEachLive([&](EngineEntity*) { ++before; });
  ASSERT_EQ(Call("EmitEffect('', TestVec3(0, 0, 0), TestVec3(0, 1, 0))"), "ok");
  u32 after = 0;
  GameLogic::MainWorld()->Container().ForEachLive([&](EngineEntity*) { ++after; });
  EXPECT_EQ(after, before);
  EXPECT_EQ(m_network.sent.size(), 4u);
}

TEST_F(SoundScript, WindKeepsWhatACallOmits) {
  Scene* scene = GameLogic::MainScene();
  ASSERT_NE(scene, nullptr);
  // A reference into the scene, so each check below sees the state after the latest call.
  const Scene::WindSettings& wind = scene->ScriptWind();
  // The rows build on one another and must keep their order. Force is held to 0..1 (3 gives 1, -2
  // gives 0), and a text or 0/0 gives 0. A direction is normalised, (0, 0, 2) to (0, 0, 1), while
  // a zero one stays zero. The last row fails on its third argument before anything is stored: the
  // wind remains enabled with force 0, not disabled with 0.5.
  struct Case {
    const char* call;
    const char* result;
    bool enabled;
    f32 force;
    Vec3 direction;
  } cases[] = {
      {"Scene_SetWindState(true, 3, TestVec3(0, 0, 2))", "ok", true, 1.0f, Vec3(0.0f, 0.0f, 1.0f)},
      {"Scene_SetWindState(1)", "ok", true, 1.0f, Vec3(0.0f, 0.0f, 1.0f)},  // any value but nil and false
      {"Scene_SetWindState(false, -2)", "ok", false, 0.0f, Vec3(0.0f, 0.0f, 1.0f)},
      {"Scene_SetWindState(nil, 0.25, TestVec3(0, 0, 0))", "ok", false, 0.25f, Vec3(0.0f, 0.0f, 0.0f)},
      {"Scene_SetWindState(true, 'strong')", "ok", true, 0.0f, Vec3(0.0f, 0.0f, 0.0f)},
      {"Scene_SetWindState(true, 0/0)", "ok", true, 0.0f, Vec3(0.0f, 0.0f, 0.0f)},
      {"Scene_SetWindState(false, 0.5, 7)", "Vec3 expected, got number", true, 0.0f, Vec3(0.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    const std::string r = Call(c.call);
    // Searched for rather than compared, as an error text may hold more than the part given here.
    EXPECT_NE(r.find(c.result), std::string::npos) << c.call << ": " << r;
    EXPECT_EQ(wind.enabled, c.enabled) << c.call;
    EXPECT_EQ(wind.force, c.force) << c.call;
    EXPECT_EQ(wind.direction, c.direction) << c.call;
  }
  // Opened after the loop, so errors of the earlier calls are not counted.
  LogLines log;
  EXPECT_EQ(Call("Scene_SetWindState()"), "ok");
  ExpectOnlyError(log, "Not enough parameters.", "Scene_SetWindState()");
}

// What the server sends, as a client plays it: the same cues and the same effect frame, the local
// player's own entity hearing its variant, and nothing for what the client cannot place.
TEST_F(SoundScript, ClientsPlayWhatTheServerSent) {
  EntityDefEntry fx;
  fx.nameId = NameTable::Intern(StringView("EffectEntity"));
  fx.classRecord = &EffectEntity::s_class;
  EntityDefTable::Get()->AddDefinitions(&fx, 1);
  EngineEntity* own = Networked(700);
  EngineEntity* other = Networked(701);
  SetGlobal("own", own);
  SetGlobal("other", other);
  // A copy, not a reference: the figures keep running, and the end of the test compares
  // differences.
  const GameScript::SoundEffectFigures before = GameScript::GetSoundEffectFigures();
  for (const char* call : {"PlaySound2D('boom')", "PlaySound3D('hit', TestVec3(1, 2, 3))",
                           "PlaySoundSpectatable('engine', TestVec3(4, 0, 0), own)",
                           "PlaySoundSpectatable('engine', TestVec3(4, 0, 0), other)",
                           "EmitEffect('sparks', TestVec3(1, 2, 3), TestVec3(0, 0, 1))"})
    ASSERT_EQ(Call(call), "ok") << call;
  ASSERT_EQ(m_network.sent.size(), 5u);
  // Only the client's plays from here on; the server's own effect is left out.
  m_sound.plays.clear();
  const auto effects = [] {
    std::vector<EffectEntity*> found;
    GameLogic::MainWorld()->Container().ForEachLive([&](EngineEntity* e) {
      if (e->GetClass()->IsA(EffectEntity::s_class)) found.push_back(static_cast<EffectEntity*>(e));
    });
    return found;
  };
  // Remembered so that the effect made by the client can be told from the server's own.
  const std::vector<EffectEntity*> serverEffects = effects();
  ASSERT_EQ(serverEffects.size(), 1u);

  // Copied, so that the list being replayed cannot change while the messages are handled.
  const std::vector<FakeNetworkSystem::Sent> scriptMessages = m_network.sent;
  const i32 localBefore = GameLogic::LocalPlayerSlot();
  // The client's local player is slot 2 and controls "own"; this must be set before the replay for
  // that entity's sound to become "engine_p".
  PlayerControl::SV_SetPlayerControlledEntity(2, own);
  GameLogic::SetClientLocalPlayerSlot(2);
  // Sets up the client's handling of these messages; the matching Remove call is at the end of the
  // test.
  GameScript::InstallSoundEffectMessages();
  for (const FakeNetworkSystem::Sent& sent : scriptMessages) {
    // A new stream for each message starts reading at the first bit, and takes the exact bit count
    // as Message does.
    BitStream message(sent.bytes.data(), static_cast<u32>(sent.bytes.size()));
    message.bitsUsed = sent.bits;
    LogLines log;
    EXPECT_TRUE(GameMessages::CL_OnMsg(message)) << int(sent.bytes[0]);
    EXPECT_TRUE(log.Errors().empty()) << int(sent.bytes[0]);
  }
  // Four plays from five messages, since the last one is an effect. The 2D sound has no position
  // in its message and plays at zero.
  struct Expect {
    const char* cue;
    i32 category;
    Vec3 position;
    i32 entity;
  } expect[] = {{"boom", 1, Vec3(), -1},
                {"hit", 3, Vec3(1.0f, 2.0f, 3.0f), -1},
                {"engine_p", 3, Vec3(4.0f, 0.0f, 0.0f), static_cast<i32>(own->Handle())},
                {"engine", 3, Vec3(4.0f, 0.0f, 0.0f), static_cast<i32>(other->Handle())}};
  ASSERT_EQ(m_sound.plays.size(), 4u);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(m_sound.plays[i].cue, expect[i].cue) << i;
    EXPECT_EQ(m_sound.plays[i].params.category, expect[i].category) << i;
    EXPECT_NEAR(m_sound.plays[i].params.position.x, expect[i].position.x, 0.01f) << i;
    EXPECT_NEAR(m_sound.plays[i].params.position.y, expect[i].position.y, 0.01f) << i;
    EXPECT_NEAR(m_sound.plays[i].params.position.z, expect[i].position.z, 0.01f) << i;
    EXPECT_EQ(m_sound.plays[i].params.entityId, expect[i].entity) << i;
  }
  const std::vector<EffectEntity*> all = effects();
  ASSERT_EQ(all.size(), 2u);
  // Picks whichever of the two was not there before, without relying on the order in which the
  // container lists them.
  EffectEntity* effect = all[0] == serverEffects[0] ? all[1] : all[0];
  EXPECT_EQ(effect->RequestedEffect(), NameTable::Intern(StringView("sparks")));
  const Vec3 y = effect->GetTransform().rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  // The direction went through the 32-bit packing, hence a wider tolerance than for the server's
  // own frame.
  EXPECT_NEAR(y.z, 1.0f, 1e-3f) << "the frame's Y axis is the sent direction";
  EXPECT_NEAR(effect->GetTransform().position.y, 2.0f, 0.01f);

  // A cue on an entity the client does not have, an effect without a direction and a cut message
  // play nothing; the last two say so.
  struct Bad {
    std::vector<u8> bytes;
    u32 bits;
    bool error;
  };
  BitStream unknownEntity;
  unknownEntity.WriteU8(169);
  unknownEntity.WriteCString("engine", 6);
  unknownEntity.Write64(ShortVec3::Pack(Vec3()));
  // No entity was placed at this index, so the otherwise complete message finds nothing to play
  // on.
  unknownEntity.WriteCompactIndex(4000);
  BitStream noDirection;
  noDirection.WriteU8(168);
  noDirection.WriteCString("sparks", 6);
  noDirection.Write64(ShortVec3::Pack(Vec3()));
  // The zero vector packs into a value that the client refuses as a direction.
  noDirection.WriteUInt32(PackDirectionSpherical(Vec3()));
  // Ends after one letter: the text has no zero byte and the position is absent.
  BitStream cut;
  cut.WriteU8(170);
  cut.WriteU8('h');
  Bad bad[] = {{std::vector<u8>(unknownEntity.data, unknownEntity.data + unknownEntity.BytesUsed()),
                unknownEntity.bitsUsed, false},
               {std::vector<u8>(noDirection.data, noDirection.data + noDirection.BytesUsed()), noDirection.bitsUsed,
                true},
               {std::vector<u8>(cut.data, cut.data + cut.BytesUsed()), cut.bitsUsed, true}};
  for (Bad& b : bad) {
    BitStream message(b.bytes.data(), static_cast<u32>(b.bytes.size()));
    message.bitsUsed = b.bits;
    LogLines log;
    // The return value is not compared; the log here, and the unchanged plays and effects after
    // the loop, decide.
    GameMessages::CL_OnMsg(message);
    EXPECT_EQ(log.Errors().size(), b.error ? 1u : 0u) << int(b.bytes[0]);
  }
  EXPECT_EQ(m_sound.plays.size(), 4u);
  EXPECT_EQ(effects().size(), 2u);
  // The figures count what played here and what a client carried out; the refused messages add none.
  const GameScript::SoundEffectFigures& after = GameScript::GetSoundEffectFigures();
  // The server's calls added 4 sounds and 1 effect, the replay 4 and 1 to the message counts. The
  // two are counted apart: replayed cues do not raise sounds to 8.
  EXPECT_EQ(after.sounds - before.sounds, 4u);
  EXPECT_EQ(after.effects - before.effects, 1u);
  EXPECT_EQ(after.soundMessages - before.soundMessages, 4u);
  EXPECT_EQ(after.effectMessages - before.effectMessages, 1u);

  // The handlers, the local slot and the controlled entity are shared by the process and are put
  // back for the tests that follow.
  GameScript::RemoveSoundEffectMessages();
  GameLogic::SetClientLocalPlayerSlot(localBefore);
  PlayerControl::SV_SetPlayerControlledEntity(2, nullptr);
}

}  // namespace soundscript_test
}  // namespace Game_Gameplay_Script_SoundEffectScriptFunctions_test
