// A server copy and a client copy of a spell-casting module and its aura over two peers on 127.0.0.1,
// through a relay that drops a fifth of the datagrams: the module's timer and the aura (holder, stacks,
// end time, targets) reach the client on its own clock through unreliable snapshot records; the cast
// effects (message 184) and a deactivation with its detail arrive reliably; the server's start-delay
// call reaches the client's module, the same call forged by the client is dropped by the server.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Modules/SpellSkill.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Modules_ModulesLoopback_test {
namespace {
using namespace RelNetTest;

constexpr u8 kSnapshot = MessageId::FirstUserId;
constexpr u8 kNotification = MessageId::FirstUserId + 1;
constexpr u8 kNamedCall = 164;

const char* const kLoopDefs = R"(
Def.SpellAuraEntity = { class = "SpellAuraEntity" }
Def.Ward = { class = "SpellSkill", spell = "Ward", maintaine_aura = true, skill_cast_delay = 0.2 }
)";
const char* const kSpells =
    "<SpellList><Spell name=\"Ward\" aura=\"PROTECTION\" duration=\"30\" max_stack=\"2\" cast_fx=\"fx_ward\"/>"
    "</SpellList>";

// The client world's entities by the server's network ids.
struct Ids {
  EngineEntity* carC = nullptr;
  EngineEntity* skillC = nullptr;
  u32 carId = 0, skillId = 0;
};
EngineEntity* Resolve(void* ctx, u32 id) {
  const Ids& ids = *static_cast<const Ids*>(ctx);
  return id == ids.carId ? ids.carC : id == ids.skillId ? ids.skillC : nullptr;
}

class ModulesLoopback : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kLoopDefs);
    Put("gamedata/spell/spell.xml", kSpells);
    StartYard();
  }
  void TearDown() override {
    for (EngineEntity* e : m_numbered) EntityList::Remove(e);
    m_numbered.clear();
    CarFixture::TearDown();
  }
  void Number(EngineEntity* e, u32 id) {
    const bool wasClient = EngineFlags::IsBattleClient();
    EngineFlags::SetBattleClient(true);
    EntityList::AddForceId(e, id, 0);
    EngineFlags::SetBattleClient(wasClient);
    m_numbered.push_back(e);
  }
  std::vector<EngineEntity*> m_numbered;
};

TEST_F(ModulesLoopback, ModuleAndAuraReachTheClient) {
  Car* carS = MakeCar(Vec3(0, 1, 0), false, false);
  AuraHolderComponentType::GetOrAdd(carS);
  SpellSkill* skillS = AsSpellSkill(Make("Ward", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(skillS && carS->AddPart(skillS));
  Number(carS, 801);
  Number(skillS, 802);
  Car* carC = MakeCar(Vec3(0, 1, 0), false, false);
  AuraHolderComponentType::GetOrAdd(carC);
  SpellSkill* skillC = AsSpellSkill(Make("Ward", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(skillC && carC->AddPart(skillC));
  Number(carC, 811);
  Number(skillC, 812);
  carC->m_stateFlags |= ENTITY_REPLICA;
  skillC->m_stateFlags |= ENTITY_REPLICA;
  SpellAuraEntity* auraC = AsSpellAura(Make("SpellAuraEntity", At(Vec3()), nullptr));
  ASSERT_NE(auraC, nullptr);
  auraC->m_stateFlags |= ENTITY_REPLICA;
  Ids ids{carC, skillC, 801, 802};

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  rates.reorder = 0.05;
  LossRelay relay(PortOf(*serverPeer), rates, 4343);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100),
            ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  const RelNetGUID toClient = clientPeer->GetMyGuid(), toServer = serverPeer->GetMyGuid();
  auto sendReliable = [&](const ::BitStream& m, PeerTarget to, RelPeer& from) {
    from.Send(m.data, static_cast<int>(m.BytesUsed()), SendPriority::High, DeliveryMode::ReliableOrdered, 0, to, false);
  };

  // The server's clock runs 50 s ahead of the client's.
  constexpr f64 kOffset = 50.0;
  SpellAuraEntity* auraS = nullptr;
  u32 snapshotsRead = 0, forgedHandled = 0, castEffects = 0, callsHandled = 0;
  bool detailSeen = false;
  DeactivateInfo detailSent;
  detailSent.value = 0.25f;
  detailSent.transform.position = Vec3(1.0f, 2.0f, 3.0f);
  detailSent.transform.scale = Vec3(2.0f, 2.0f, 2.0f);
  CastEffectsMessage::Decoded lastCast;

  auto pump = [&] {
    while (PeerPacket* p = serverPeer->Receive()) {
      if (p->length > 1 && p->data[0] == kNamedCall) {
        ::BitStream in(p->data, p->length);
        in.readOffset = 8;
        forgedHandled += GameRpcManager::ServerReceive(in, 0) ? 1u : 0u;
      }
      serverPeer->ReleasePacket(p);
    }
    while (PeerPacket* p = clientPeer->Receive()) {
      ::BitStream in(p->data, p->length);
      in.readOffset = 8;
      if (p->length > 1 && p->data[0] == kSnapshot) {
        SnapshotContext context;
        context.serverTime = g_FrameTimer.gameTime + kOffset;
        context.lookup.find = &Resolve;
        context.lookup.context = &ids;
        ::BitStream copy;
        BitStreamDelta r(nullptr, &copy, nullptr, &in);
        const bool hasAura = r.ReadBool();
        EXPECT_TRUE(skillC->ReadNetState(context, r));
        if (hasAura) {
          EXPECT_TRUE(auraC->ReadNetState(context, r));
        }
        ++snapshotsRead;
      } else if (p->length > 1 && p->data[0] == CastEffectsMessage::kId) {
        castEffects += CastEffectsMessage::Read(in, &lastCast) ? 1u : 0u;
      } else if (p->length > 1 && p->data[0] == kNotification) {
        bool has = false;
        DeactivateInfo info;
        if (CarSkill::ReadDeactivateInfo(in, &has, &info) && has)
          detailSeen = info.value == detailSent.value && info.transform.scale.x == detailSent.transform.scale.x;
      } else if (p->length > 1 && p->data[0] == kNamedCall) {
        callsHandled += GameRpcManager::ClientReceive(in) ? 1u : 0u;
      }
      clientPeer->ReleasePacket(p);
    }
  };
  auto tick = [&] {
    g_FrameTimer.gameDelta = 1.0f / 30.0f;
    ++g_FrameTimer.frameCounter;
    g_FrameTimer.gameTime += 1.0 / 30.0;
    skillS->Think();
    g_FrameTimer.gameDelta = 0.0f;
    ::BitStream out, copy;
    out.WriteU8(kSnapshot);
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    context.clientSlot = 32;
    auraS = AsSpellAura(EntityIdTable::Get(skillS->MaintainedAura(0)));
    w.WriteBool(auraS != nullptr);
    skillS->WriteNetState(context, w);
    if (auraS) auraS->WriteNetState(context, w);
    serverPeer->Send(out.data, static_cast<int>(out.BytesUsed()), SendPriority::High, DeliveryMode::UnreliableSequenced,
                     1, PeerTarget(toClient), false);
    pump();
  };

  // Activation: the start delay goes to the client as the named call, the cast follows 0.2 s later.
  ::BitStream delayCall;
  WriteEmitStartDelayEffect(delayCall, 812);  // the client copy's id
  ASSERT_TRUE(skillS->RequestActivation(true));
  sendReliable(delayCall, PeerTarget(toClient), *serverPeer);
  for (int i = 0; i < 10; ++i) tick();
  ASSERT_FALSE(skillS->CastPending());
  ASSERT_NE(auraS, nullptr);
  // The cast effects the server would broadcast.
  {
    SpellTargetList targets;
    targets.PushBack(carS);
    ::BitStream m;
    CastEffectsMessage::Write(m, *auraS->m_spell, carS, carS->GetCenter(), targets);
    sendReliable(m, PeerTarget(toClient), *serverPeer);
  }
  // The same delay call forged by the client for the server's module.
  ::BitStream forged;
  WriteEmitStartDelayEffect(forged, 802);
  sendReliable(forged, PeerTarget(toServer), *clientPeer);

  ASSERT_TRUE(WaitFor(
      [&] {
        tick();
        return auraC->m_spell == auraS->m_spell && auraC->GetHolder() == carC && skillC->IsMaintaining() &&
               castEffects == 1 && callsHandled == 1 &&
               std::fabs(skillC->timer.workEnd - (skillS->timer.workEnd - kOffset)) < 1e-2;
      },
      30000));
  // The client's copy runs on its own clock: the server's end time less the offset.
  EXPECT_NEAR(auraC->m_endTime, auraS->m_endTime - kOffset, 1e-2);
  EXPECT_EQ(auraC->m_targets.Size(), 1u);
  EXPECT_EQ(lastCast.spellIndex, auraS->m_spell->index);
  EXPECT_EQ(lastCast.caster, 801);
  ASSERT_EQ(lastCast.count, 1u);
  EXPECT_EQ(lastCast.targets[0], 801);

  // The server stops maintaining; the client's copy follows.
  skillS->StopMaintaining(false);
  EXPECT_TRUE(WaitFor(
      [&] {
        tick();
        return !skillC->IsMaintaining();
      },
      20000));

  // The deactivation with its detail arrives as the event's payload.
  {
    ::BitStream m;
    m.WriteU8(kNotification);
    CarSkill::WriteDeactivateInfo(m, &detailSent);
    sendReliable(m, PeerTarget(toClient), *serverPeer);
  }
  EXPECT_TRUE(WaitFor(
      [&] {
        pump();
        return detailSeen;
      },
      20000));
  for (int i = 0; i < 30; ++i) pump();
  EXPECT_EQ(forgedHandled, 0u);
  EXPECT_GT(relay.Dropped(), 0u);
  EXPECT_GT(snapshotsRead, 0u);
}

}  // namespace
}  // namespace Game_Modules_ModulesLoopback_test
