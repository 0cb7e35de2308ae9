// The cracking entity over a recording asset service: health shared out by mass, the intact, damaged
// and killed looks, debris for the pieces still standing, the two named calls (a piece index outside
// the list ignored, an unknown target warned about), the killed flags of the net state (golden) and a
// late joiner's broken look without debris, and a rebuild refused for a networked object in a game.
#include "Game/GameEntity/CrackingEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "ContentFixture.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/LevelContentDeclarations.h"
#include <string>

namespace Game_GameEntity_CrackingEntity_test {
namespace {

// Descriptions by preset name; counts what is held.
class FakeAssets final : public CrackingAssetService {
 public:
  struct Part {
    u32 model;
    Vec3 position;
    std::vector<Debris> debris;
  };
  struct Description {
    u32 model = 0, partsModel = 0;
    f32 ttl = 3.0f;
    std::vector<Part> parts;
    std::vector<Debris> debris;
  };
  Asset Acquire(u32 preset) override {
    auto it = presets.find(preset);
    if (it == presets.end()) return nullptr;
    ++held;
    return &it->second;
  }
  void Release(Asset) override { --held; }
  Summary Describe(Asset a) const override {
    const Description& d = Of(a);
    Summary s{d.model, d.partsModel, d.ttl, 0.0f, static_cast<u32>(d.parts.size())};
    for (const Part& p : d.parts) s.totalMass += Mass(p);
    return s;
  }
  Piece PieceAt(Asset a, u32 i) const override {
    const Part& p = Of(a).parts[i];
    return Piece{p.model, Mass(p), p.position};
  }
  u32 DebrisCount(Asset a, i32 part) const override { return static_cast<u32>(List(a, part).size()); }
  Debris DebrisAt(Asset a, i32 part, u32 i) const override { return List(a, part)[i]; }

  std::map<u32, Description> presets;
  int held = 0;

 private:
  static const Description& Of(Asset a) { return *static_cast<const Description*>(a); }
  static f32 Mass(const Part& p) {
    f32 m = 0.0f;
    for (const Debris& d : p.debris) m += d.mass;
    return m;
  }
  static const std::vector<Debris>& List(Asset a, i32 part) {
    return part == kWholeObject ? Of(a).debris : Of(a).parts[static_cast<u32>(part)].debris;
  }
};

// A network game as the game installs it: whether one runs, whether this is its server, and what
// went to the clients.
struct FakeNetwork {
  static inline bool running = false, server = false;
  static inline std::vector<std::vector<u8>> sent;
  static inline std::vector<u32> sentBits;
  static CrackingNetwork Hooks() {
    CrackingNetwork n;
    n.gameRuns = [] { return running; };
    n.serverSends = [] { return running && server; };
    n.toClients = [](const BitStream& m) {
      sent.emplace_back(m.data, m.data + m.BytesUsed());
      sentBits.push_back(m.bitsUsed);
    };
    return n;
  }
  static void Reset() {
    running = server = false;
    sent.clear();
    sentBits.clear();
  }
};

class CrackingTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    StartWorld();
    AttachGameEntityServices(&world, &services);
    CrackingAssetService::Install(&assets);
    FakeNetwork::Reset();
    CrackingEntity::InstallNetwork(FakeNetwork::Hooks());
    FakeAssets::Description d;
    d.model = Name("frame");
    d.partsModel = Name("whole");
    d.debris = {{Name("dust"), 1.0f}, {Name("dust"), 1.0f}};
    // Masses 1, 1 and 2 (the last from two debris pieces).
    d.parts = {{Name("a"), Vec3(1, 0, 0), {{Name("a_bits"), 1.0f}}},
               {Name("b"), Vec3(0, 1, 0), {{Name("b_bits"), 1.0f}}},
               {Name("c"), Vec3(0, 0, 1), {{Name("c_bits"), 1.5f}, {Name("c_bits"), 0.5f}}}};
    assets.presets[Name("wall")] = d;
  }
  void TearDown() override {
    for (EngineEntity* e : numbered)
      if (e->NetworkId() != kNoNetworkId && EntityList::GetByNetworkId(e->NetworkId()) == e) EntityList::Remove(e);
    services.fades.Clear();
    world.Container().Clear();
    EXPECT_EQ(assets.held, 0) << "every hold on a description is released";
    CrackingAssetService::Install(nullptr);
    CrackingEntity::InstallNetwork(CrackingNetwork{});
    AttachGameEntityServices(&world, nullptr);
    ContentFixture::TearDown();
  }
  static u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }
  CrackingEntity* Object(f32 health, const char* preset = "wall", bool replica = false, bool networked = false) {
    if (!def) def = Def(CrackingEntity::s_class, "cracking_def");
    auto* e = static_cast<CrackingEntity*>(world.Container().CreateEntity(
        def, CrackingEntity::s_class, Guid(), 0, 1, nullptr, Transform::Identity(), 0, nullptr, false));
    if (replica) e->m_stateFlags |= ENTITY_REPLICA;
    if (networked) {
      EntityList::AddForceId(e, EntityList::kNone, 0);
      numbered.push_back(e);
    }
    // As the level editor sets them: each change rebuilds the object.
    EXPECT_TRUE(e->SetAttribute("cracking", preset));
    EXPECT_TRUE(e->SetAttribute("health", std::to_string(health).c_str()));
    return e;
  }
  static bool Hidden(const EngineEntity* e) { return (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
  static bool Dead(const EngineEntity* e) { return (e->m_stateFlags & ENTITY_DEAD) != 0; }
  static std::vector<u8> Written(CrackingEntity* c) {
    BitStream bits, copy;
    BitStreamDelta out(nullptr, &copy, &bits, nullptr);
    c->WriteNetState(SnapshotContext(), out);
    return std::vector<u8>(bits.data, bits.data + bits.BytesUsed());
  }
  static bool Read(CrackingEntity* c, const std::vector<u8>& bytes) {
    BitStream in(bytes.data(), static_cast<u32>(bytes.size())), copy;
    BitStreamDelta delta(nullptr, &copy, nullptr, &in);
    return c->ReadNetState(SnapshotContext(), delta);
  }

  FakeAssets assets;
  GameEntityServices services{nullptr};
  EntityDef* def = nullptr;
  std::vector<EngineEntity*> numbered;
};

TEST_F(CrackingTest, HealthIsSharedOutByMass) {
  struct Case {
    f32 maxHealth;
    f32 pieces[3];  // -1: no health component
  } cases[] = {{100.0f, {25.0f, 25.0f, 50.0f}}, {0.0f, {-1.0f, -1.0f, -1.0f}}};
  for (const Case& k : cases) {
    CrackingEntity* c = Object(k.maxHealth);
    ASSERT_EQ(c->PieceCount(), 3u);
    const HealthComponent* own = HealthComponentType::Get(c);
    EXPECT_EQ(own != nullptr, k.maxHealth > 0.0f);
    EXPECT_EQ((c->m_setupFlags & kEntityDamageable) != 0, k.maxHealth > 0.0f);
    if (own) {
      EXPECT_FLOAT_EQ(own->MaxHealth(), k.maxHealth);
    }
    for (u32 i = 0; i < 3; ++i) {
      const HealthComponent* h = HealthComponentType::Get(c->PieceAt(i));
      if (k.pieces[i] < 0.0f) {
        EXPECT_EQ(h, nullptr) << i;
        continue;
      }
      ASSERT_NE(h, nullptr) << i;
      EXPECT_FLOAT_EQ(h->Health(), k.pieces[i]) << i;
      EXPECT_FLOAT_EQ(h->MaxHealth(), k.pieces[i]) << i;
      EXPECT_EQ(c->PieceAt(i)->Parent(), c);
    }
    // Pieces sit at their place relative to the object.
    EXPECT_FLOAT_EQ(c->PieceAt(2)->GetTransform().position.z, 1.0f);
  }
}

TEST_F(CrackingTest, ThePiecesBreakOneByOneAndTheObjectOnlyWhenItsOwnHealthEnds) {
  TestLog log;
  CrackingEntity* c = Object(100.0f);
  EngineEntity* parts = c->PartsModelChild();
  ASSERT_NE(parts, nullptr);
  // Intact: the whole-object model alone.
  EXPECT_TRUE(Hidden(c));
  EXPECT_FALSE(Hidden(parts));
  for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(Hidden(c->PieceAt(i)));

  HealthComponent::Kill(c->PieceAt(0));
  EXPECT_TRUE(Dead(c->PieceAt(0)));
  EXPECT_FALSE(c->IsIntact());
  EXPECT_FALSE(Hidden(c)) << "the broken frame shows";
  EXPECT_TRUE(Hidden(parts));
  EXPECT_TRUE(Hidden(c->PieceAt(0)));
  EXPECT_FALSE(Hidden(c->PieceAt(1)));
  EXPECT_EQ(services.fades.Count(), 1u) << "one debris piece for piece 0";

  HealthComponent::Kill(c->PieceAt(1));
  HealthComponent::Kill(c->PieceAt(2));
  EXPECT_EQ(services.fades.Count(), 4u) << "1 + 1 + 2";
  EXPECT_FALSE(c->IsKilled()) << "the last piece alone does not kill the object";
  EXPECT_FALSE(Hidden(c));

  HealthComponent::Kill(c);
  EXPECT_TRUE(c->IsKilled());
  EXPECT_TRUE(Hidden(c));
  EXPECT_TRUE(Hidden(parts));
  EXPECT_EQ(services.fades.Count(), 6u) << "only the whole object's two pieces of debris are added";
  EXPECT_TRUE(log.Has(LOG_ERROR, "CrackingEntity: no physics for 'dust'."));
  EXPECT_FLOAT_EQ(services.fades.At(5).removeRemaining, 3.0f) << "the description's debris lifetime";
}

TEST_F(CrackingTest, KillingTheObjectBreaksTheStandingPiecesOnly) {
  TestLog log;
  CrackingEntity* c = Object(100.0f);
  HealthComponent::Kill(c->PieceAt(2));
  ASSERT_EQ(services.fades.Count(), 2u);
  HealthComponent::Kill(c);
  // Two for the object, one each for pieces 0 and 1; piece 2's debris is not made again.
  EXPECT_EQ(services.fades.Count(), 6u);
  for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(Dead(c->PieceAt(i))) << i;
}

// The battle's tally: each break the server decided, a piece's and then the whole object's.
TEST_F(CrackingTest, TheTallyCountsTheBreaks) {
  TestLog log;
  WorldEntityTally::ResetCounts();
  CrackingEntity* c = Object(100.0f);
  const WorldEntityTally::Counts& n = WorldEntityTally::Of(WorldEntityTally::Kind::CrackingEntity);
  EXPECT_EQ(n.acted, 0u);
  HealthComponent::Kill(c->PieceAt(0));
  EXPECT_EQ(n.acted, 1u);
  HealthComponent::Kill(c);
  EXPECT_EQ(n.acted, 2u) << "the pieces the object's break takes with it are not counted again";
  WorldEntityTally::ResetCounts();
}

// Message 164 for both calls: the hash, the network id, the piece index for the piece call.
TEST_F(CrackingTest, TheNamedCallsBreakTheClientsCopy) {
  GameRpcManager::BuildIndexes();
  TestLog log;
  CrackingEntity* c = Object(0.0f, "wall", true, true);
  const auto message = [](BitStream& m, const char* name, u32 id, const u32* piece) {
    m.WriteUInt32(GameRpcManager::RpcHash(StringView(name)));
    m.WriteUInt32(id);
    if (piece) m.WriteUInt32(*piece);
  };
  struct Case {
    u32 piece;
    bool breaks;
  } cases[] = {{7u, false}, {0xFFFFFFFFu, false}, {1u, true}};
  for (const Case& k : cases) {
    BitStream m;
    message(m, "CrackingEntity::CL_OnPieceKilled", c->NetworkId(), &k.piece);
    EXPECT_TRUE(GameRpcManager::ClientReceive(m)) << k.piece;
  }
  EXPECT_TRUE(Dead(c->PieceAt(1)));
  EXPECT_FALSE(Dead(c->PieceAt(0)));
  EXPECT_EQ(services.fades.Count(), 1u) << "an index outside the list makes no debris";

  const u32 none = c->NetworkId() + 1000u;
  BitStream stray;
  message(stray, "CrackingEntity::CL_OnKilled", none, nullptr);
  EXPECT_FALSE(GameRpcManager::ClientReceive(stray));
  EXPECT_TRUE(log.Has(LOG_WARNING, "RPC error: No such entity with networkId=" + std::to_string(none)));
  EXPECT_FALSE(c->IsKilled());

  BitStream killed;
  message(killed, "CrackingEntity::CL_OnKilled", c->NetworkId(), nullptr);
  EXPECT_TRUE(GameRpcManager::ClientReceive(killed));
  EXPECT_TRUE(c->IsKilled());
  EXPECT_EQ(services.fades.Count(), 1u + 2u + 2u + 1u) << "the object's two and pieces 0 and 2";
}

TEST_F(CrackingTest, TheNetStateCarriesTheKilledFlags) {
  TestLog log;
  CrackingEntity* server = Object(100.0f);
  HealthComponent::Kill(server->PieceAt(1));
  // Killed flag 0, then pieces 0, 1, 2: 0, 1, 0.
  const std::vector<u8> written = Written(server);
  EXPECT_EQ(written, (std::vector<u8>{0x20})) << "golden";

  CrackingEntity* late = Object(0.0f, "wall", true);
  const u32 before = services.fades.Count();
  ASSERT_TRUE(Read(late, written));
  EXPECT_TRUE(Dead(late->PieceAt(1)));
  EXPECT_FALSE(Dead(late->PieceAt(0)));
  EXPECT_FALSE(Hidden(late)) << "the late joiner shows the broken frame";
  EXPECT_TRUE(Hidden(late->PieceAt(1)));
  EXPECT_EQ(services.fades.Count(), before) << "and spawns no debris";

  HealthComponent::Kill(server);
  ASSERT_TRUE(Read(late, Written(server)));
  EXPECT_TRUE(late->IsKilled());
  EXPECT_TRUE(Hidden(late));

  // A record cut short is lost as a whole: what was held stays.
  CrackingEntity* other = Object(0.0f, "wall", true);
  EXPECT_FALSE(Read(other, {}));
  EXPECT_FALSE(other->IsKilled());
  EXPECT_TRUE(other->IsIntact());
}

TEST_F(CrackingTest, WithoutADescriptionTheObjectIsEmpty) {
  CrackingEntity* c = Object(100.0f, "missing");
  EXPECT_EQ(c->Asset(), nullptr);
  EXPECT_EQ(c->PieceCount(), 0u);
  EXPECT_EQ(c->PartsModelChild(), nullptr);
  EXPECT_EQ(HealthComponentType::Get(c), nullptr);
}

TEST_F(CrackingTest, APropertyChangeRebuildsUnlessANetworkGameRuns) {
  CrackingEntity* c = Object(100.0f);
  HealthComponent::Kill(c->PieceAt(0));
  ASSERT_TRUE(c->SetAttribute("health", "40"));
  EXPECT_TRUE(c->IsIntact()) << "rebuilt whole";
  ASSERT_EQ(c->PieceCount(), 3u);
  EXPECT_FLOAT_EQ(HealthComponentType::Get(c->PieceAt(2))->Health(), 20.0f);

  CrackingEntity* networked = Object(100.0f, "wall", false, true);
  FakeNetwork::running = FakeNetwork::server = true;
  TestLog log;
  EXPECT_FALSE(networked->SetAttribute("health", "40"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "cannot change during a network game"));
  EXPECT_FLOAT_EQ(networked->m_maxHealth, 100.0f);
  EXPECT_FLOAT_EQ(HealthComponentType::Get(networked->PieceAt(2))->Health(), 50.0f);

  // The server breaks its own copy and tells every client: id 164, hash, network id, piece index.
  HealthComponent::Kill(networked->PieceAt(2));
  EXPECT_TRUE(Dead(networked->PieceAt(2)));
  ASSERT_EQ(FakeNetwork::sent.size(), 1u);
  BitStream in(FakeNetwork::sent[0].data(), static_cast<u32>(FakeNetwork::sent[0].size()));
  EXPECT_EQ(in.ReadU8Value(), 164u);
  EXPECT_EQ(in.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("CrackingEntity::CL_OnPieceKilled")));
  EXPECT_EQ(in.ReadUInt32Value(), networked->NetworkId());
  EXPECT_EQ(in.ReadUInt32Value(), 2u);
  EXPECT_EQ(FakeNetwork::sentBits[0], 8u + 3u * 32u);
  // A client of the game sends nothing.
  FakeNetwork::server = false;
  HealthComponent::Kill(networked->PieceAt(1));
  EXPECT_EQ(FakeNetwork::sent.size(), 1u);
  FakeNetwork::Reset();
}

// The level element's preset names every model the object and its debris need; the hold is released.
TEST_F(CrackingTest, PrecacheCollectsEveryModelOfThePreset) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer("<Entity cracking=\"wall\"/>", 25));
  const XmlNode element = doc.Child("Entity");
  PreservedAssetSet set;
  CrackingEntity::Precache(set, *Def(CrackingEntity::s_class, "precache_def"), &element);
  std::vector<std::string> names;
  for (u32 m : set.models) names.emplace_back(NameTable::GetText(m));
  for (const char* expected : {"frame", "whole", "a", "b", "c", "dust", "a_bits", "b_bits", "c_bits"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  EXPECT_EQ(assets.held, 0);
}

// Asset data the object cannot use: a piece without a finite place is skipped with an ERROR, and
// pieces that weigh nothing get no health rather than a division by zero.
TEST_F(CrackingTest, UnusableAssetDataIsRefusedPieceByPiece) {
  FakeAssets::Description bad;
  bad.parts = {{Name("a"), Vec3(std::nanf(""), 0, 0), {{Name("a_bits"), 1.0f}}},
               {Name("b"), Vec3(0, 1, 0), {{Name("b_bits"), 1.0f}}}};
  assets.presets[Name("bad")] = bad;
  FakeAssets::Description weightless;
  weightless.parts = {{Name("a"), Vec3(1, 0, 0), {}}, {Name("b"), Vec3(0, 1, 0), {{Name("b_bits"), 0.0f}}}};
  assets.presets[Name("weightless")] = weightless;

  TestLog log;
  CrackingEntity* c = Object(100.0f, "bad");
  ASSERT_EQ(c->PieceCount(), 1u);
  EXPECT_FLOAT_EQ(HealthComponentType::Get(c->PieceAt(0))->Health(), 50.0f) << "shared over the whole mass";
  EXPECT_TRUE(log.Has(LOG_ERROR, "CrackingEntity: part 0 of 'bad' has no usable place"));

  CrackingEntity* w = Object(100.0f, "weightless");
  ASSERT_EQ(w->PieceCount(), 2u);
  for (u32 i = 0; i < 2; ++i) EXPECT_EQ(HealthComponentType::Get(w->PieceAt(i)), nullptr) << i;
  EXPECT_FLOAT_EQ(HealthComponentType::Get(w)->Health(), 100.0f) << "the object keeps its own";
}

}  // namespace
}  // namespace Game_GameEntity_CrackingEntity_test
