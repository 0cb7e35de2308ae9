/*
 * Connects the gameplay HUD state to the running program in both directions. Install hands the HUD
 * state one shared hook object: its On... methods forward to the game UI while one exists, and its
 * Send... methods build a message with the matching Write... function and send it to one player
 * slot. On the receiving client the call table runs the matching handler, which decodes the
 * arguments and goes through the same hook object, so a received call ends in the same UI methods
 * as a local one. Writers and handlers therefore have to agree on call names and argument order.
 */
#include "Game/Gameplay/Modes/HudStateCalls.h"

#include <bit>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/UI/GameUi.h"

namespace {

void Send(const BitStream& message, u32 slot) { NamedCallSend::ToClients(message, slot, false); }

class ProgramHooks final : public HudStateHooks {
 public:
  void OnHudStateChanged() override {
    if (GameUi* ui = GameUi::Get()) ui->OnHudStateChanged();
  }
  void OnUltimateProgressChanged() override {
    if (GameUi* ui = GameUi::Get()) ui->OnUltimateProgressChanged();
  }
  void OnHudTasksChanged() override {
    if (GameUi* ui = GameUi::Get()) ui->OnHudTasksChanged();
  }
  void OnHudTaskAdded(i32 id) override {
    if (GameUi* ui = GameUi::Get()) ui->OnHudTaskAdded(id);
  }
  void PlayUiSound(const String& name) override {
    if (GameUi* ui = GameUi::Get()) ui->PlayUiSound(name.c_str());
  }
  void OnHudThreatAlert(const Vec3* positions, u32 count) override {
    if (GameUi* ui = GameUi::Get()) ui->OnHudThreatAlert(positions, count);
  }
  i32 LocalSlot() const override { return GameLogic::LocalPlayerSlot(); }
  // A replay answers false to both this and IsNetworked, so replayed HUD state neither decides
  // anything nor sends calls on the strength of these answers.
  bool IsAuthority() const override { return !GameLogic::IsClient() && !GameLogic::IsReplay(); }
  bool IsNetworked() const override { return GameLogic::IsNetworked() && !GameLogic::IsReplay(); }
  // The rules' mode number is the game-mode table's (their mode text is no mode's name).
  i32 GameMode() const override {
    // Without current rules the mode reads as 0.
    const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    return rules ? rules->gameplayType : 0;
  }
  f64 GameTime() const override { return g_FrameTimer.gameTime; }
  void SendHudSetTask(u32 slot, i32 id) override {
    BitStream m;
    HudStateCalls::WriteHudSetTask(m, id);
    Send(m, slot);
  }
  void SendGameHintSound(u32 slot, const String& name) override {
    BitStream m;
    HudStateCalls::WriteGameHintSound(m, name.c_str());
    Send(m, slot);
  }
  void SendThreatAlert(u32 slot, const Vec3* positions, u32 count) override {
    BitStream m;
    HudStateCalls::WriteThreatAlert(m, positions, count);
    Send(m, slot);
  }
};

// It holds no data, so the client handlers can use it directly whether or not it is installed; its
// address is also what Uninstall compares to recognise its own hooks.
ProgramHooks g_hooks;

void Fill(const char* name, void (*handler)(const RpcCall&)) {
  // A name that the call table has no cell for is passed over silently.
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView(name))) cell->handler = handler;
}

}  // namespace

namespace HudStateCalls {

void Install() {
  GameplayHudState::SetHooks(&g_hooks);
  // The HUD state owns these calls' client side.
  Fill("HudSetTask", &OnHudSetTask);
  Fill("EmitOnHudSetGameHint", &OnGameHintSound);
  Fill("HudThreatAlert", &OnThreatAlert);
}

void Uninstall() {
  // Hooks that someone else has set since are left alone. The three call handlers stay filled;
  // they need only g_hooks, which looks up the UI on each call.
  if (GameplayHudState::Hooks() == &g_hooks) GameplayHudState::SetHooks(nullptr);
}

// The id travels as unsigned bits, and the cast back restores a negative one.
void OnHudSetTask(const RpcCall& call) { g_hooks.OnHudTaskAdded(i32(call.u32s[0])); }

void OnGameHintSound(const RpcCall& call) {
  if (!call.strings[0].Empty()) g_hooks.PlayUiSound(call.strings[0]);
}

// At most 64 alerts are shown; positions that are not finite are dropped.
void OnThreatAlert(const RpcCall& call) {
  Vec3 positions[GameplayHudState::kMaxThreatAlerts];
  u32 n = 0;
  // The limit counts accepted positions, not those read: with 70 received and the first 10 not
  // finite, the other 60 are all shown.
  for (u32 i = 0; i < call.listCount && call.triples && n < GameplayHudState::kMaxThreatAlerts; ++i) {
    const Vec3 p(std::bit_cast<f32>(call.triples[i].v[0]), std::bit_cast<f32>(call.triples[i].v[1]),
                 std::bit_cast<f32>(call.triples[i].v[2]));
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) positions[n++] = p;
  }
  if (call.listCount > GameplayHudState::kMaxThreatAlerts)
    CORE_LOG(LOG_WARNING, "HudThreatAlert: %u positions, the first %u shown", call.listCount,
             GameplayHudState::kMaxThreatAlerts);
  // A list with no usable position is still passed on, with a count of 0.
  g_hooks.OnHudThreatAlert(positions, n);
}

void WriteHudSetTask(BitStream& out, i32 id) {
  out.WriteU8(NamedCallSend::kMessageId);
  out.WriteUInt32(GameRpcManager::RpcHash(StringView("HudSetTask")));
  out.WriteUInt32(u32(id));
}

void WriteGameHintSound(BitStream& out, const char* name) {
  out.WriteU8(NamedCallSend::kMessageId);
  out.WriteUInt32(GameRpcManager::RpcHash(StringView("EmitOnHudSetGameHint")));
  // At most 255 bytes of the name are sent and a longer one is cut; the name must not be null,
  // since its characters are read here.
  u32 n = 0;
  while (name[n] && n < 255) ++n;
  out.WriteCString(name, n);
}

void WriteThreatAlert(BitStream& out, const Vec3* positions, u32 count) {
  out.WriteU8(NamedCallSend::kMessageId);
  out.WriteUInt32(GameRpcManager::RpcHash(StringView("HudThreatAlert")));
  // The count is not clipped here, the receiver does that. Each position follows as three raw
  // float bit patterns in x, y, z order, which OnThreatAlert turns back exactly.
  out.WriteVarUInt32(count);
  for (u32 i = 0; i < count; ++i) {
    out.WriteUInt32(std::bit_cast<u32>(positions[i].x));
    out.WriteUInt32(std::bit_cast<u32>(positions[i].y));
    out.WriteUInt32(std::bit_cast<u32>(positions[i].z));
  }
}

}  // namespace HudStateCalls
