/*
 * Takes one character message from the caller to the HUD. The sending function decides from the
 * target slot whether the show handler runs on this machine, the message goes into a bit stream,
 * or both. On a client the registered receiver decodes that stream and ends in the same handler.
 * The writer and the reader must keep the same field order, since nothing in the stream names a
 * field. The clearing call takes another way in, through a hook chained into the car's remote
 * calls between Install and Uninstall.
 */
#include "Game/Gameplay/Modes/CharacterMsgCalls.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/UI/GameUi.h"

namespace {

// The sender hashes this text and the receiver registers under it, so the two sides meet only
// while both use this constant.
constexpr const char* kShowName = "HudShowCharacterMsg";
constexpr u32 kAllPlayers = 32;

void WriteText(BitStream& out, const String& s) { out.WriteCString(s.c_str(), s.Length()); }

void ReceiveShow(const RpcCall& call) {
  if (!call.rest) return;
  CharacterMsg msg;
  // Decoding fills a local message, so when a read fails halfway the fields already read never
  // reach the HUD.
  if (!CharacterMsgCalls::ReadHudShowCharacterMsg(*call.rest, msg)) {
    CORE_LOG(LOG_ERROR, "%s: the message ends before its last field; dropped", kShowName);
    return;
  }
  CharacterMsgCalls::OnHudShowCharacterMsg(msg);
}

RpcHandlerCell s_showCell = {&ReceiveShow, 0};
GameRpcRegistration s_showCall(kShowName, RpcSide::ToClient, "R", nullptr, &s_showCell);

// The car's remote-call hook: this module takes the clearing call, the hook it found takes the rest.
void (*s_otherRemoteCall)(CarRemoteCall, Car*, i32) = nullptr;
void CarRemoteCallHook(CarRemoteCall call, Car* car, i32 value) {
  if (call == CarRemoteCall::HudClearCharacterMsgQueue) {
    CharacterMsgCalls::OnHudClearCharacterMsgQueue(value);
    return;
  }
  if (s_otherRemoteCall) s_otherRemoteCall(call, car, value);
}

}  // namespace

namespace CharacterMsgCalls {

void Install() {
  // Without this test a second Install would save the module's own hook as the other one, and the
  // next call it does not handle would call itself without end.
  if (CarThink().remoteCall == &CarRemoteCallHook) return;
  s_otherRemoteCall = CarThink().remoteCall;
  CarThink().remoteCall = &CarRemoteCallHook;
}

void Uninstall() {
  // The saved hook goes back only while this one is still in place; a hook set over it later is
  // left alone.
  if (CarThink().remoteCall == &CarRemoteCallHook) CarThink().remoteCall = s_otherRemoteCall;
  s_otherRemoteCall = nullptr;
}

bool SendHudShowCharacterMsg(u32 target, const CharacterMsg& msg) {
  const i32 local = GameLogic::LocalPlayerSlot();
  if (target < kAllPlayers && local >= 0 && target == static_cast<u32>(local)) {
    OnHudShowCharacterMsg(msg);
    return false;
  }
  // A broadcast is shown here before the server test, so it appears even where nothing may be
  // sent. Target 40 shows here and goes out as 32; target 3 on the machine of slot 3 shows here
  // and returns false.
  if (target >= kAllPlayers) OnHudShowCharacterMsg(msg);
  if (!NamedCallSend::ServerSends()) return false;
  BitStream message;
  WriteHudShowCharacterMsg(message, msg);
  return NamedCallSend::ToClients(message, target < kAllPlayers ? target : kAllPlayers, true);
}

void WriteHudShowCharacterMsg(BitStream& out, const CharacterMsg& msg) {
  out.WriteU8(NamedCallSend::kMessageId);
  out.WriteUInt32(GameRpcManager::RpcHash(StringView(kShowName)));
  WriteText(out, msg.text);
  WriteText(out, msg.title);
  WriteText(out, msg.icon);
  WriteText(out, msg.sound);
  out.WriteFloat(msg.time);
  out.WriteUInt32(msg.color);
  WriteText(out, msg.colorName);
  WriteText(out, msg.userName);
  out.WriteBool(msg.force);
  WriteText(out, msg.voice);
}

bool ReadHudShowCharacterMsg(BitStream& in, CharacterMsg& msg) {
  // One read per statement: the wire order is the fields' order.
  if (!in.ReadString(msg.text) || !in.ReadString(msg.title) || !in.ReadString(msg.icon) || !in.ReadString(msg.sound))
    return false;
  u32 time = 0;
  if (!in.ReadUInt32(time) || !in.ReadUInt32(msg.color)) return false;
  // The writer sends the float's raw bits and they are read back as an integer: 1.0 travels as
  // 0x3F800000. Copying the bytes restores the float without converting the number.
  std::memcpy(&msg.time, &time, 4);
  if (!in.ReadString(msg.colorName) || !in.ReadString(msg.userName)) return false;
  // ReadBit returns the bit itself and cannot report the end of the data, so the end is tested
  // first.
  if (in.readOffset >= in.bitsUsed) return false;
  msg.force = in.ReadBit();
  return in.ReadString(msg.voice);
}

void OnHudShowCharacterMsg(const CharacterMsg& msg) {
  GameUi* ui = GameUi::Get();
  if (!ui) return;
  ui->ShowCharacterMsg(msg.text.c_str(), msg.title.c_str(), msg.icon.c_str(), msg.sound.c_str(), msg.time, msg.color,
                       msg.colorName.c_str(), msg.userName.c_str(), msg.force, msg.voice.c_str(), true);
}

void OnHudClearCharacterMsgQueue(i32 player) {
  if (player != -1 && player != static_cast<i32>(GameLogic::GetViewedPlayerSlot())) return;
  if (GameUi* ui = GameUi::Get()) ui->ClearCharacterMsgQueue();
}

}  // namespace CharacterMsgCalls
