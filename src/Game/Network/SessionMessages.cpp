/*
 * Reads and writes the login and ready messages field by field, so each reader must take the
 * fields in exactly the order and widths its writer puts them. The writers put the message id
 * first; the readers start after it, and ReadReady also after the level id, which its caller has
 * taken.
 */
#include "Game/Network/SessionMessages.h"

#include <cstring>

#include "Core/Utils/BitStream/DictCoding.h"

LoginRead ReadLogin(BitStream& stream, NetworkMode serverMode, u16 protocol, LoginMessage& out) {
  u8 modeByte = 0;
  if (!stream.ReadU16(out.protocol) || !stream.ReadU8(modeByte)) return LoginRead::kWrongProtocol;
  // The low six bits carry the mode and the top bit the observer flag: 0x81 reads as
  // DEDICATED_SERVER with observer set. WriteLogin packs the byte the same way.
  out.mode = NetworkMode(modeByte & 0x3F);
  out.observer = (modeByte & 0x80) != 0;
  if (out.protocol != protocol || out.mode != serverMode) return LoginRead::kWrongProtocol;
  if (!stream.ReadUInt32(out.answer)) return LoginRead::kUnreadable;
  if (!stream.ReadCString(out.build, sizeof(out.build))) return LoginRead::kUnreadable;
  if (!stream.Read64(out.dataHash)) return LoginRead::kUnreadable;
  out.uid = 0;
  if (out.mode == DEDICATED_SERVER && !stream.Read64(out.uid)) return LoginRead::kUnreadable;
  return LoginRead::kOk;
}

void WriteLogin(BitStream& stream, const LoginMessage& login, bool withUid) {
  stream.WriteU8(NetMsg::LOGIN);
  stream.WriteU16(login.protocol);
  stream.WriteU8(u8((u32(login.mode) & 0x3F) | (login.observer ? 0x80 : 0)));
  stream.WriteUInt32(login.answer);
  stream.WriteCString(login.build, u32(strnlen(login.build, sizeof(login.build) - 1)));
  stream.Write64(login.dataHash);
  if (withUid) stream.Write64(login.uid);
}

bool ReadReady(BitStream& stream, NetworkMode mode, ClientReadyInfo& out) {
  if (stream.BitsLeftToRead() > kMaxReadyBytes * 8) return false;
  if (!stream.ReadCString(out.name, sizeof(out.name))) return false;
  if (!stream.Read64(out.userId) || !stream.ReadU8(out.platform)) return false;
  out.players.Clear();
  if (mode != LAN_LOCATOR) return true;
  // The description's entry count, checked before the tree is read.
  const u32 at = stream.readOffset;
  u32 count = 0;
  if (!stream.ReadUInt32(count) || count > kMaxReadyPlayers) return false;
  // The count was only peeked: ReadDict takes it again as part of the description, so the offset
  // goes back to where it stood.
  stream.readOffset = at;
  return ReadDict(stream, out.players) && stream.m_allReadOk;
}

void WriteReady(BitStream& stream, u32 levelId, NetworkMode mode, const ClientReadyInfo& info) {
  stream.WriteU8(NetMsg::READY);
  stream.WriteUInt32(levelId);
  stream.WriteCString(info.name, u32(strnlen(info.name, sizeof(info.name) - 1)));
  stream.Write64(info.userId);
  stream.WriteU8(info.platform);
  if (mode == LAN_LOCATOR) WriteDict(stream, info.players);
}
