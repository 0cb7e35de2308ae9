#include "Game/App/WorldEntityServices.h"

#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/App/GameLogic.h"
#include "Game/App/SharedItemForm.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameRpc.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/WorldEntities/Services/AmbientSoundServices.h"
#include "Game/WorldEntities/Services/ItemRefServices.h"

namespace {
class GameAmbientSoundServices final : public AmbientSoundServices {
 public:
  void Attach(EntityWorld* world, PhysicsQueryWorld* queries) {
    m_world = world;
    m_queries = queries;
  }
  bool RayTestAny(const Vec3& from, const Vec3& to, u32 collisionMask, u32 layerMask) override {
    if (!m_queries || !m_queries->physicsWorld) return false;
    return Physics::TraceLineAny(*m_queries, from, to, nullptr, collisionMask, layerMask);
  }
  // Game message 164: the call's hash, then the name.
  void SendPlayAmbientSoundByName(StringView name) override {
    GameEntityServices* services = FindGameEntityServices(m_world);
    if (!services || !services->sendToClients) return;
    BitStream message;
    message.WriteU8(kEntityRemoteCallMessage);
    message.WriteUInt32(GameRpcManager::RpcHash(StringView("PlayAmbientSoundByName")));
    message.WriteCString(name.data(), static_cast<u32>(name.size()));
    services->sendToClients(services->sendContext, message);
  }
  // A multiplayer client's (the single-player game on a client program is its own authority).
  bool IsClient() override { return GameLogic::IsClient(); }

 private:
  EntityWorld* m_world = nullptr;
  PhysicsQueryWorld* m_queries = nullptr;
};

SharedItemFields Fields(const ItemRef& item) {
  SharedItemFields f;
  if (item.name) f.name.Assign(NameTable::GetText(item.name));
  if (item.qualifier) f.qualifier.Assign(NameTable::GetText(item.qualifier));
  f.value = item.value;
  f.flag = item.flag;
  return f;
}

class GameItemRefServices final : public ItemRefServices {
 public:
  void ToString(const ItemRef& item, StaticString512_t& out) override {
    String text;
    SharedItemText(Fields(item), text);
    out.Assign(text.View());
  }
  void Write(const ItemRef& item, BitStream& stream) override { WriteSharedItem(Fields(item), stream); }
  void Read(ItemRef& item, BitStream& stream) override {
    item = ItemRef{};
    SharedItemFields f;
    ReadSharedItem(f, stream);
    if (f.name.Length() == 0) return;
    item.name = NameTable::Intern(f.name.View());
    item.qualifier = f.qualifier.Length() ? NameTable::Intern(f.qualifier.View()) : 0;
    item.value = f.value;
    item.flag = f.flag;
  }
};

GameAmbientSoundServices s_ambient;
GameItemRefServices s_itemRefs;
}  // namespace

void GameLogic::InstallWorldEntityServices(EntityWorld* world, PhysicsQueryWorld* queries) {
  s_ambient.Attach(world, queries);
  if (!AmbientSoundServices::Get()) AmbientSoundServices::Install(&s_ambient);
  if (!ItemRefServices::Installed()) ItemRefServices::Install(&s_itemRefs);
}

void GameLogic::RemoveWorldEntityServices() {
  if (AmbientSoundServices::Get() == &s_ambient) AmbientSoundServices::Install(nullptr);
  if (ItemRefServices::Installed() == &s_itemRefs) ItemRefServices::Install(nullptr);
  s_ambient.Attach(nullptr, nullptr);
}
