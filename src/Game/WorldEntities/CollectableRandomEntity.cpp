/*
 * Gives each player slot its own subset of the placed collectables and handles the pick-up. Every
 * instance puts itself in a static list on construction; AssignToPlayer walks that list on the
 * server and sets the slot's bit in the usable component's enabledMask. WriteNetState sends the
 * usable state for the receiving client's slot, and ReadNetState shows or hides the replica by it.
 * A use runs OnUsed and then Take, which clears the bit, tells a remote taker to play the effect
 * and reports quest progress and any exclusive reward. Spawn must come before assignment, because
 * it sets the mask to zero.
 */
#include "Game/WorldEntities/CollectableRandomEntity.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/WorldEntities/Cargo.h"
#include "Game/WorldEntities/Services/CollectableServices.h"

DURN_RTTI_CLASS(CollectableRandomEntity, BaseEntity);

namespace CollectableVariables {
// With these defaults a player gets one ordinary collectable, since 1 + r % 1 is 1 for any draw,
// and no exclusive one, since the chance is 0 percent.
CVar minCount("CollectableRandomEntity.MinCount", CVAR_INT, "1");
CVar maxCount("CollectableRandomEntity.MaxCount", CVAR_INT, "1");
CVar exclusiveProbability("CollectableRandomEntity.ExclusiveProbability", CVAR_FLOAT, "0");
}  // namespace CollectableVariables

namespace {
constexpr u32 kMaxModelPath = 260;

// The selections' own generator, restarted from the level seed for each player.
struct SelectionRandom {
  // A linear congruential generator whose outputs are bits 16 to 30 of the state, so 0 to 32767.
  // Unsigned wrap-around is part of the sequence.
  u32 state;
  static u32 After(u32 s) { return s * 214013u + 2531011u; }
  // Gives the value the following Next() will return without advancing the state.
  u32 Peek() const { return (After(state) >> 16) & 0x7FFFu; }
  u32 Next() {
    state = After(state);
    return (state >> 16) & 0x7FFFu;
  }
};

UsableComponent* Usable(const EngineEntity* e) { return UsableComponentType::Get(e); }

void OnUsed(void*, EngineEntity& owner, EntityHandle user) {
  // The static_cast below is valid only after this class check. A user whose player index lies
  // outside 0 to 31 is dropped by Take.
  if (!owner.IsA(CollectableRandomEntity::s_class)) return;
  CollectableRandomEntity::Take(static_cast<CollectableRandomEntity*>(&owner),
                                GetEntityPlayerIndex(EntityIdTable::Get(user)));
}

// "EmitTakeEffectRpc": the collectable's network id, handled on the taker's client.
void ReceiveTakeEffect(const RpcCall& call) {
  const u32 id = call.u32s[0];
  EngineEntity* e = EntityList::GetByNetworkId(id);
  // The id comes from the network and the entity may be gone or of another class by the time the
  // call arrives, so all three cases end in a warning.
  if (!e || e->IsRemoved() || !e->IsA(CollectableRandomEntity::s_class)) {
    CORE_LOG(LOG_WARNING, "RPC error: No such entity with networkId=%d", static_cast<i32>(id));
    return;
  }
  CollectableRandomEntity::PlayTakeEffect(static_cast<CollectableRandomEntity*>(e));
}
RpcHandlerCell s_takeEffectCell{&ReceiveTakeEffect, 0};
GameRpcRegistration s_takeEffectRpc("EmitTakeEffectRpc", RpcSide::ToClient, "U", nullptr, &s_takeEffectCell);
}  // namespace

CollectableRandomEntity::CollectableRandomEntity() { List::Add(this); }

CollectableRandomEntity::~CollectableRandomEntity() { List::Remove(this); }

const Vector<CollectableRandomEntity*>& CollectableRandomEntity::All() { return List::All(); }

void CollectableRandomEntity::NormaliseModelPath(const char* in, String& out) {
  const StringView text(in);
  // Spawn and CollectDefResources both pass their paths through here, so the name interned for
  // precaching equals the one later given to SetModel.
  out.AssignN(text.ptr, static_cast<u32>(std::min<size_t>(text.len, kMaxModelPath)));
  for (u32 i = 0; i < out.Length(); ++i)
    if (out.Data()[i] == '\\') out.Data()[i] = '/';
}

void CollectableRandomEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  const bool hasTable = defTable && defTable->IsValid();
  const char* collection = nullptr;
  m_collection.AssignText(hasTable && defTable->GetString("collection", collection) && collection
                              ? StringView(collection)
                              : StringView(""));
  m_exclusive = false;
  if (hasTable) defTable->GetBool("exclusive", m_exclusive);
  m_modelPath.Assign("");
  ScriptTable models;
  // A number is drawn from the shared generator only for an ordinary collectable with a non-empty
  // list; other definitions leave its sequence untouched. If the chosen entry is not a string,
  // m_modelPath stays empty and no model is set here.
  if (!m_exclusive && hasTable && defTable->GetTable("models", models) && models.Length() > 0) {
    const char* path = nullptr;
    const u32 index = SharedRandom::NextIndex(static_cast<u32>(models.Length()));
    if (models.GetStringAt(static_cast<i32>(index), path) && path) {
      NormaliseModelPath(path, m_modelPath);
      SetModel(NameTable::Intern(StringView(m_modelPath.Data(), m_modelPath.Length())), SkinRequest{}, true);
    }
  }
  // Stays hidden until AssignToPlayer picks it for the local player or a net state shows it; in
  // the editor it remains visible for placing.
  if (!EngineFlags::EditorMode()) SetHidden(true);
  UsableComponent* usable = UsableComponentType::GetOrAdd(this);
  // The use callback belongs to the server. A replica's usable state arrives with ReadNetState
  // instead.
  if (usable && !IsReplica()) {
    usable->SetOnUsed(&OnUsed, nullptr);
    usable->enabledMask = 0;
  }
  // The take effect plays on the taker's screen the moment it is taken: have it loaded by then.
  const char* effect = nullptr;
  EntityEffectCache* cache = EntityEffectCache::GetOrAdd(this);
  if (cache && hasTable && defTable->GetString("take_effect", effect) && effect && *effect)
    cache->Preload(NameTable::Intern(StringView(effect)));
}

void CollectableRandomEntity::PlayTakeEffect(CollectableRandomEntity* c) {
  const EntityDef* def = c ? c->Def() : nullptr;
  const char* effect = nullptr;
  if (!def || !def->scriptTable || !def->scriptTable->GetString("take_effect", effect) || !effect || !*effect ||
      !c->World())
    return;
  Transform at = c->GetTransform();
  // The effect takes the collectable's position and rotation but not its scale.
  at.scale = Vec3::One();
  EffectEntity::SpawnWithParams(NameTable::Intern(StringView(effect)), *c->World(), c->m_layerMask, at.ToMatrix(),
                                Vec4(0, 0, 0, 0), Vec4(1, 1, 1, 1), 1.0f, 1.0f, 1.0f, 1.0f,
                                c->m_fadeGroup ? c->m_fadeGroup : c->m_defaultFadeGroup);
}

void CollectableRandomEntity::CollectDefResources(PreservedAssetSet& set, const EntityDef& def,
                                                  const XmlNode* element) {
  // The comparison prevents endless recursion should the table return this very function for the
  // base class.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &CollectDefResources)
    base(set, def, element);
  ScriptTable models;
  if (!def.scriptTable || !def.scriptTable->GetTable("models", models)) return;
  String path;
  for (i32 i = 0; i < models.Length(); ++i) {
    const char* text = nullptr;
    if (!models.GetStringAt(i, text) || !text || !*text) continue;
    NormaliseModelPath(text, path);
    set.AddModel(NameTable::Intern(StringView(path.Data(), path.Length())));
  }
}

void CollectableRandomEntity::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  WriteCargoUsableState(stream, Usable(this), context.clientSlot);
}

bool CollectableRandomEntity::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  // Reading follows the order of WriteNetState: base state first, then the usable part.
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  bool present = false;
  const bool ok = ReadCargoUsableState(
      stream, context.serverTime, g_FrameTimer.gameTime,
      [](void* self) -> UsableComponent* {
        auto* c = static_cast<CollectableRandomEntity*>(self);
        // The component is created only when the flag is set and the world has storage for it;
        // otherwise the reader receives null.
        return UsableComponentType::StorageOf(c) ? UsableComponentType::GetOrAdd(c) : nullptr;
      },
      this, &present);
  if (!ok) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "%.*s: collectable state record refused", static_cast<int>(name.len), name.ptr);
    return false;
  }
  // Without the flag this client may not use the collectable, so a component left from an earlier
  // state goes before the entity is hidden.
  if (!present && UsableComponentType::StorageOf(this)) UsableComponentType::Remove(this);
  SetHidden(!present);
  return true;
}

bool CollectableRandomEntity::AvailableTo(i32 slot) const {
  const UsableComponent* u = Usable(this);
  // The range check must precede the shift, as shifting a 32-bit value by 32 or more is undefined.
  // A mask of 0x5 makes slots 0 and 2 true.
  return u && slot >= 0 && slot < 32 && (u->enabledMask >> slot & 1u);
}

f32 CollectableRandomEntity::ExclusiveChance() {
  const f32 p = CollectableVariables::exclusiveProbability.Float();
  // Above 100 the period ⌊100 / p⌋ would be 0.
  return std::isfinite(p) ? std::clamp(p, 0.0f, 100.0f) : 0.0f;
}

void CollectableRandomEntity::AssignToPlayer(i32 slot) {
  if (slot < 0 || slot > 31) return;
  CollectableServices* services = CollectableServices::Get();
  Vector<CollectableRandomEntity*> exclusive, ordinary;
  for (CollectableRandomEntity* c : List::All()) (c->m_exclusive ? exclusive : ordinary).PushBack(c);

  // Every player starts from the same 15-bit state, so differences between players come from the
  // list order and from owned collections, not from the generator.
  SelectionRandom rng{(services ? services->LevelRandomSeed() : 0u) & 0x7FFFu};
  const i64 minCount = CollectableVariables::minCount.Int(), maxCount = CollectableVariables::maxCount.Int();
  u32 keep = ordinary.Size();
  // The total counts exclusives too. When fewer than maxCount are placed, or the limits are
  // reversed, every ordinary collectable is kept and nothing is drawn.
  if (static_cast<i64>(List::All().Size()) >= maxCount && maxCount >= minCount) {
    for (u32 i = 1; i < ordinary.Size(); ++i) std::swap(ordinary[i], ordinary[rng.Next() % (i + 1)]);
    // With limits 2 and 4 and a draw of 7, n is 2 + 7 % 3 = 3. The clamp matters when exclusives
    // made up the total: n = 5 with 3 ordinary ones keeps 3.
    const i64 n = minCount + static_cast<i64>(rng.Next()) % (maxCount - minCount + 1);
    keep = static_cast<u32>(std::clamp<i64>(n, 0, ordinary.Size()));
  }
  Vector<CollectableRandomEntity*> chosen;
  for (u32 i = 0; i < keep; ++i) chosen.PushBack(ordinary[i]);

  const f32 chance = ExclusiveChance();
  bool owned = false;
  // Owning the collection of one exclusive placed here rules out all exclusives for this player.
  for (CollectableRandomEntity* c : exclusive)
    if (services && services->PlayerOwnsCollection(slot, StringView(c->m_collection.Text(), c->m_collection.Length())))
      owned = true;
  if (!exclusive.Empty() && chance > 0.0f && !owned) {
    // The percentage becomes one in ⌊100 / chance⌋: 25 gives a period of 4, 30 gives 3 and 100
    // gives 1, which always passes.
    const u32 period = static_cast<u32>(std::floor(100.0f / chance));  // >= 1 for chance in (0, 100]
    if (rng.Peek() % period == 0) {
      // Consumes the value that was peeked, so the pick uses a fresh one. Reusing it would tie the
      // index to multiples of the period.
      rng.Next();
      CollectableRandomEntity* pick = exclusive[rng.Next() % exclusive.Size()];
      if (pick->m_collection.Length() != 0) chosen.PushBack(pick);
    }
  }

  // Without services this is -1, which no valid slot equals, so nothing is shown. Visibility is
  // changed here for the local player only; remote players learn it from their snapshots.
  const i32 local = services ? services->LocalPlayerSlot() : -1;
  for (CollectableRandomEntity* c : chosen) {
    CORE_CHECK(!c->IsReplica());
    if (UsableComponent* u = Usable(c)) u->enabledMask |= 1u << slot;
    if (slot == local) c->SetHidden(false);
  }
}

void CollectableRandomEntity::Take(CollectableRandomEntity* c, i32 slot) {
  if (!c || slot < 0 || slot > 31) return;
  CollectableServices* services = CollectableServices::Get();
  if (UsableComponent* u = Usable(c)) {
    // Only the taker's bit is cleared; the collectable stays available to the other slots.
    u->enabledMask &= ~(1u << slot);
    u->useTimes[slot] = 0.0;
  }
  const i32 local = services ? services->LocalPlayerSlot() : -1;
  if (slot == local) c->SetHidden(true);
  if (!services) return;
  if (slot != local && c->NetworkId() != kNoNetworkId) services->SendTakeEffect(slot, c->NetworkId());
  services->AddQuestProgress(slot, c);
  // Quest progress counts for ordinary and exclusive collectables alike; from here on only an
  // exclusive one with a collection name continues.
  if (!c->m_exclusive || c->m_collection.Length() == 0) return;
  const EntityDef* def = c->Def();
  const char* reward = nullptr;
  if (!def || !def->scriptTable || !def->scriptTable->GetString("exclusive_reward_item", reward) || !reward ||
      !*reward) {
    // The back end would be asked to give an item without a name.
    const StringView name = c->GetName();
    CORE_LOG(LOG_ERROR, "%.*s: exclusive collectable of collection '%s' has no exclusive_reward_item, no reward given",
             static_cast<int>(name.len), name.ptr, c->m_collection.Text());
    return;
  }
  services->GiveExclusiveReward(slot, StringView(reward), StringView(c->m_collection.Text(), c->m_collection.Length()));
}
