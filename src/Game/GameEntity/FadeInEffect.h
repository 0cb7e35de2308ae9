// The fade-in effect: one float of an entity's rendered material rises from 0 to 1 (or falls from 1
// to 0) over a given time, with a colour and a packed parameter, or the entity's own fade runs. One
// `FadeInEffectComponent` record per entity holds a running fade; the world's `FadeInEffectSystem`
// advances them each frame and removes finished ones, which stops their override. Clients start
// the fades the server names in "EmitFadeInEffect". Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/ComponentStorages.h"

class BitStream;
class EngineEntity;
struct RpcCall;

struct FadeInEffectComponent {
  enum Mode : u8 { kOwnFade = 0, kRising = 1, kFalling = 2 };
  EngineEntity* entity = nullptr;
  f64 endTime = 0.0;  // game time
  f32 duration = 1.0f;
  u8 mode = kOwnFade;
  Vec3 colour;
  // An integer part (0..65535) plus a fraction (0..0.999999).
  f32 parameter = 0.0f;

  // Storage removal ends the override.
  void Cleanup();

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using FadeInEffectComponentType = ComponentType<FadeInEffectComponent, ComponentStorageKind::Inline, 32>;

namespace FadeInEffect {
constexpr f32 kMaxFraction = 0.999999f;
// Gets or adds the entity's record (a running fade restarts) and applies progress 0 at once. A
// negative duration counts as 0; the fraction is held to 0..0.999999. A mode above 2 is a broken
// invariant (received modes are checked before).
void Start(EngineEntity& entity, f32 duration, u8 mode, const Vec3& colour, u16 integerPart, f32 fraction);
void Apply(const FadeInEffectComponent& record, f32 progress);
// The integer part plus the fraction held to 0..0.999999, always below the next integer part.
f32 PackParameter(u16 integerPart, f32 fraction);
void Stop(const FadeInEffectComponent& record);
// How the server's fades reach its clients; start-up fills it (empty: nothing is sent).
struct Network {
  bool (*serverSends)() = nullptr;                        // this process is the game's active server
  void (*toClients)(const BitStream& message) = nullptr;  // to every client, delivery 1
};
void InstallNetwork(const Network& network);
// Message 164 "EmitFadeInEffect" for the entity of `networkId`: id + 1 as a compact index, then the
// duration, the mode (var-u32), the colour, the integer part (16 bits) and the fraction.
void WriteEmit(BitStream& message, u32 networkId, f32 duration, u8 mode, const Vec3& colour, u16 integerPart,
               f32 fraction);
// On the server a fade of a networked entity also goes to every client; then it starts here. The
// call's sender does not run the handler, so this side starts it once.
void StartNetworked(EngineEntity& entity, f32 duration, u8 mode, const Vec3& colour, u16 integerPart, f32 fraction);
// The client's handler of "EmitFadeInEffect": the entity, then the duration, the mode, the colour,
// the parameter's integer part and its fraction. A short record, a mode above 2 or a value that is
// not finite is refused with an error; an entity the client does not know is ignored.
void HandleEmit(const RpcCall& call);
// Fills the call's handler cell; start-up.
void RegisterHandler();

// The entity's own fade (mode 0): the installed operation when there is one, else the entity's
// opacity follows the progress (transparent at 0, opaque at 1).
extern void (*s_ownFade)(EngineEntity& entity, f32 progress);
void OwnFade(EngineEntity& entity, f32 progress);
}  // namespace FadeInEffect

class FadeInEffectSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  FadeInEffectSystem();
  void Initialize(EntityWorld& world) override { m_world = &world; }
  void Update(const WorldSystemContext& context) override;
  // The same step for one world.
  static void Run(EntityWorld& world);

 private:
  EntityWorld* m_world = nullptr;
};

// Registers the component kind, the system's class and its place among the game's world systems.
void RegisterFadeInEffect();
