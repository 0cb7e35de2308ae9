// The script functions that play sounds and emit effects on the authority and make every connected
// client do the same, and the one that switches the scene's wind (in every role). On a multiplayer
// client the sound and effect functions check their arguments and do nothing.
//
// Messages, each sent only by a server with clients, to every client, unreliable sequenced; bit
// streams, most significant bit first, texts as their bytes and one zero byte, a packed position as
// `ShortVec3::Pack`'s 64 bits:
//   168 EmitEffect            effect name, position, normal (`PackDirectionSpherical`, 32 bits)
//   169 PlaySoundSpectatable  sound name, position, inflictor network id + 1 (`WriteCompactIndex`)
//   170 PlaySound3D           sound name, position
//   171 PlaySound2D           sound name
// A position that is not finite cannot be packed: the call is refused with an ERROR.
//
// A client plays what these messages carry: the effect in the frame of its direction (a message
// without one is refused with an ERROR: the frame needs a unit direction), a cue on an entity it knows
// (the local player's own entity hears the "_p" variant), at a position or without one.
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Finite.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"
#include "Engine/Entity/EntityList.h"
#include "Game/WorldEntities/AmbientSound.h"

namespace {
constexpr u8 kMsgEmitEffect = 168;
constexpr u8 kMsgSoundSpectatable = 169;
constexpr u8 kMsgSound3D = 170;
constexpr u8 kMsgSound2D = 171;
constexpr i32 kCategory2D = 1;
constexpr i32 kCategory3D = 3;
// Effects of scripts live on the layers of the level's own effects.
constexpr u32 kEffectLayerMask = 3;
// How far a normal's squared length may be from 1 and still count as unit.
constexpr f32 kUnitTolerance = 0.01f;

GameScript::SoundEffectFigures s_figures;

bool ServerWithClients() { return NamedCallSend::ServerSends(); }

void Send(const BitStream& message) {
  GNetworkSystem->Broadcast(kNetNoClient, message, 0, kNetUnreliableSequenced, true);
}

void WriteText(BitStream& out, const char* text, size_t length) { out.WriteCString(text, static_cast<u32>(length)); }

// A cue by name when sound is on; nothing for an empty name.
void PlayCue(const char* name, size_t length, const CuePlayParams& params) {
  SoundSystem* sound = SoundSystem::Get();
  if (!sound || !sound->Enabled() || length == 0) return;
  sound->InitInstance(NameTable::Intern(StringView(name, static_cast<u32>(length))), params);
}

bool FinitePosition(const Vec3& p, const char* function) {
  if (IsFinite(p)) return true;
  CORE_LOG(LOG_ERROR, "%s: the position (%g, %g, %g) is not finite; nothing played.", function, p.x, p.y, p.z);
  return false;
}

// Names travel as zero-terminated texts: one holding a zero byte ends there, here and on the clients.
const char* StringArg(const ScriptArgs& a, i32 i, size_t* length) {
  const char* text = lua_tolstring(a.L, i + 1, length);
  *length = strnlen(text, *length);
  return text;
}

// The effect's frame: X a tangent of the normal, Y the normal, Z their cross product, at `pos`.
Transform EffectFrame(const Vec3& pos, const Vec3& n) {
  Vec3 e(n.z - n.y, n.x - n.z, n.y - n.x);
  if (e.LengthSq() < 1e-5f) e = Vec3(n.z, 0.0f, -n.x);  // a normal along the (1, 1, 1) diagonal
  e = e.Normalized();
  const Vec3 z = Cross(e, n);
  const Matrix4 m(Vec4(e, 0.0f), Vec4(n, 0.0f), Vec4(z, 0.0f), Vec4(pos, 1.0f));
  return Transform::Decompose(m);
}

// The one effect entity of a played effect: started, and gone once it has played.
void SpawnEffect(u32 effect, const Vec3& pos, const Vec3& normal) {
  EntityWorld* world = GameLogic::MainWorld();
  if (!effect || !world) return;
  EffectEntity* fx = EffectEntity::Create(*world, kEffectLayerMask, EffectFrame(pos, normal));
  if (!fx) return;
  fx->SetEffect(effect);
  fx->SetEmitterParams(Vec4(0.0f, 0.0f, 0.0f, 0.0f));
  fx->SetColor(Vec4(1.0f, 1.0f, 1.0f, 1.0f));
  for (u32 i = 0; i < 4; ++i) fx->SetUserParam(i, 1.0f);
  fx->SetSceneItemParam(0);
  fx->Play();
  fx->SetEmitting(true, 0.0f);
}

// A message's text: false when it does not end inside the message (nothing of it is used then).
bool ReadName(BitStream& s, char (&name)[512], size_t* length) {
  if (!s.ReadCString(name, sizeof name)) return false;
  *length = strnlen(name, sizeof name);
  return true;
}

void Refuse(BitStream& s, u32 id, const char* what) {
  CORE_LOG(LOG_ERROR, "GameLogic::CL_OnMsg: message %u: %s; ignored.", id, what);
  s.readOffset = s.bitsUsed;
}

void CL_OnEmitEffect(BitStream& s) {
  char name[512];
  size_t length = 0;
  const bool named = ReadName(s, name, &length);
  const Vec3 pos = s.ReadNormalizedVec();
  const u32 packed = s.ReadUInt32Value();
  if (!named || !s.m_allReadOk) return Refuse(s, kMsgEmitEffect, "the message is cut short");
  if (!(packed & 0x80000000u)) return Refuse(s, kMsgEmitEffect, "the effect carries no direction");
  SpawnEffect(NameTable::Intern(StringView(name, static_cast<u32>(length))), pos, UnpackDirectionSpherical(packed));
  ++s_figures.effectMessages;
}

void CL_OnSoundSpectatable(BitStream& s) {
  char name[512];
  size_t length = 0;
  const bool named = ReadName(s, name, &length);
  const Vec3 offset = s.ReadNormalizedVec();
  const i32 id = s.ReadCompactIndex();
  if (!named || !s.m_allReadOk) return Refuse(s, kMsgSoundSpectatable, "the message is cut short");
  EngineEntity* entity = id < 0 ? nullptr : EntityList::GetByNetworkId(static_cast<u32>(id));
  if (!entity || entity->IsRemoved()) return;
  ++s_figures.soundMessages;
  CuePlayParams params;
  params.category = kCategory3D;
  params.position = offset;
  params.entityId = static_cast<i32>(entity->Handle());
  if (entity == GameLogic::LocalPlayerEntity() && length + 2 < sizeof name) {
    name[length++] = '_';
    name[length++] = 'p';
    name[length] = 0;
  }
  PlayCue(name, length, params);
}

void CL_OnSound3D(BitStream& s) {
  char name[512];
  size_t length = 0;
  const bool named = ReadName(s, name, &length);
  const Vec3 pos = s.ReadNormalizedVec();
  if (!named || !s.m_allReadOk) return Refuse(s, kMsgSound3D, "the message is cut short");
  ++s_figures.soundMessages;
  CuePlayParams params;
  params.category = kCategory3D;
  params.position = pos;
  PlayCue(name, length, params);
}

void CL_OnSound2D(BitStream& s) {
  char name[512];
  size_t length = 0;
  if (!ReadName(s, name, &length)) return Refuse(s, kMsgSound2D, "the message is cut short");
  ++s_figures.soundMessages;
  CuePlayParams params;
  params.category = kCategory2D;
  PlayCue(name, length, params);
}
}  // namespace

namespace GameScript {

i32 PlayAmbientSound(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  size_t length = 0;
  const char* name = StringArg(a, 0, &length);
  AmbientSound::PlayByName(StringView(name, static_cast<u32>(length)));
  return 0;
}

i32 PlaySound2D(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  size_t length = 0;
  const char* name = StringArg(a, 0, &length);
  CuePlayParams params;
  params.category = kCategory2D;
  PlayCue(name, length, params);
  ++s_figures.sounds;
  if (ServerWithClients()) {
    BitStream message;
    message.WriteU8(kMsgSound2D);
    WriteText(message, name, length);
    Send(message);
  }
  return 0;
}

i32 PlaySound3D(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckArg(1, ScriptValueType::Vec3, &status))
    return status;
  if (GameLogic::IsClient()) return 0;
  size_t length = 0;
  const char* name = StringArg(a, 0, &length);
  Vec3 pos = a.GetVec3(1);
  pos.w = 0.0f;
  if (!FinitePosition(pos, "PlaySound3D")) return 0;
  CuePlayParams params;
  params.category = kCategory3D;
  params.position = pos;
  PlayCue(name, length, params);
  ++s_figures.sounds;
  if (ServerWithClients()) {
    BitStream message;
    message.WriteU8(kMsgSound3D);
    WriteText(message, name, length);
    message.Write64(ShortVec3::Pack(pos));
    Send(message);
  }
  return 0;
}

// The spectated player's own car hears the "_p" variant here; the clients get the plain name and
// pick their own variant.
i32 PlaySoundSpectatable(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(3, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckArg(1, ScriptValueType::Vec3, &status) || !a.CheckArg(2, ScriptValueType::Object, &status))
    return status;
  if (GameLogic::IsClient()) return 0;
  auto* inflictor = static_cast<EngineEntity*>(a.TryGetObject(2, BaseEntity::s_class));
  if (!inflictor || inflictor->NetworkId() == kNoNetworkId) {
    CORE_LOG(LOG_ERROR, "PlaySoundSpectatable: inflictor required.");
    return -1;  // no message: the binding raises the last argument
  }
  size_t length = 0;
  const char* name = StringArg(a, 0, &length);
  Vec3 pos = a.GetVec3(1);
  pos.w = 0.0f;
  if (!FinitePosition(pos, "PlaySoundSpectatable")) return 0;
  CuePlayParams params;
  params.category = inflictor->m_soundCategory;
  params.position = pos;
  params.entityId = static_cast<i32>(inflictor->Handle());
  if (GameLogic::IsViewedPlayerEntity(inflictor)) {
    StaticString512_t own;
    own.Assign(name, static_cast<u32>(length));
    own.Append("_p", 2);
    PlayCue(own.Data(), own.Length(), params);
  } else {
    PlayCue(name, length, params);
  }
  ++s_figures.sounds;
  if (ServerWithClients()) {
    BitStream message;
    message.WriteU8(kMsgSoundSpectatable);
    WriteText(message, name, length);
    message.Write64(ShortVec3::Pack(pos));
    message.WriteCompactIndex(static_cast<i32>(inflictor->NetworkId()));
    Send(message);
  }
  return 0;
}

// A normal that is not of unit length is normalised; one without a direction is refused.
i32 EmitEffect(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(3, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckArg(1, ScriptValueType::Vec3, &status) || !a.CheckArg(2, ScriptValueType::Vec3, &status))
    return status;
  if (GameLogic::IsClient()) return 0;
  size_t length = 0;
  const char* name = StringArg(a, 0, &length);
  Vec3 pos = a.GetVec3(1), normal = a.GetVec3(2);
  pos.w = normal.w = 0.0f;
  if (!FinitePosition(pos, "EmitEffect")) return 0;
  const f32 lengthSq = normal.LengthSq();
  if (!(std::fabs(lengthSq - 1.0f) < kUnitTolerance)) {
    if (!(lengthSq > 1e-12f) || !std::isfinite(lengthSq)) {
      CORE_LOG(LOG_ERROR, "EmitEffect: the normal (%g, %g, %g) has no direction; nothing emitted.", normal.x,
               normal.y, normal.z);
      return 0;
    }
    normal = normal * (1.0f / std::sqrt(lengthSq));
  }
  SpawnEffect(NameTable::Intern(StringView(name, static_cast<u32>(length))), pos, normal);
  ++s_figures.effects;
  if (ServerWithClients()) {
    BitStream message;
    message.WriteU8(kMsgEmitEffect);
    WriteText(message, name, length);
    message.Write64(ShortVec3::Pack(pos));
    message.WriteUInt32(PackDirectionSpherical(normal));
    Send(message);
  }
  return 0;
}

// The same on every side: what is omitted keeps its value.
i32 Scene_SetWindState(ScriptArgs& a) {
  if (a.Count() == 0) {
    CORE_LOG(LOG_ERROR, "Not enough parameters.");
    return 0;
  }
  const bool enable = a.GetBool(0);
  const bool hasForce = a.Has(1);
  f32 force = hasForce ? a.GetFloat(1) : 0.0f;
  Vec3 direction;
  const bool hasDirection = a.Has(2);
  if (hasDirection) direction = a.GetVec3(2).Normalized();  // raises the accessor's type error
  Scene* scene = GameLogic::MainScene();
  if (!scene) return 0;
  Scene::WindSettings& wind = scene->ScriptWind();
  wind.enabled = enable;
  if (hasForce) wind.force = force > 1.0f ? 1.0f : (force >= 0.0f ? force : 0.0f);  // NaN gives 0
  if (hasDirection) wind.direction = IsFinite(direction) ? direction : Vec3();
  return 0;
}

void InstallSoundEffectMessages() {
  GameMessages::SetClientHandler(kMsgEmitEffect, &CL_OnEmitEffect);
  GameMessages::SetClientHandler(kMsgSoundSpectatable, &CL_OnSoundSpectatable);
  GameMessages::SetClientHandler(kMsgSound3D, &CL_OnSound3D);
  GameMessages::SetClientHandler(kMsgSound2D, &CL_OnSound2D);
}

const SoundEffectFigures& GetSoundEffectFigures() { return s_figures; }

void RemoveSoundEffectMessages() {
  for (u8 id : {kMsgEmitEffect, kMsgSoundSpectatable, kMsgSound3D, kMsgSound2D}) GameMessages::SetClientHandler(id, nullptr);
}

}  // namespace GameScript
