// Packet dumps of links: a link whose remote passes the address filter records its raw traffic and
// its decoded messages into a capture of its own, written out when the link is finished off. With no
// save path set, each write, read and message costs one test.
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Logging/LogFile.h"
#include "Core/Text/String.h"
#include "Core/Time/Clock.h"
#include "Net/PacketsDumpCollector.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTransport.h"

CVar proto_packetsDumpSavePath("Proto.PacketsDumpCollector.SavePath", CVAR_STRING, "");
CVar proto_packetsDumpAddrFilter("Proto.PacketsDumpCollector.AddrFilter", CVAR_STRING, "");

namespace {

constexpr u32 kMaxPathChars = 260;
constexpr u32 kMaxPeerIdChars = 256;
constexpr u32 kMaxFilterPieces = 32;
// These follow the order of the AddInterface calls in StartPacketsDump, so the two must change
// together.
constexpr u32 kRawInterface = 0;
constexpr u32 kMessageInterface = 1;

u64 UnixMicroseconds() {
  timeval tv;
  ::gettimeofday(&tv, nullptr);
  return u64(tv.tv_sec) * 1000000u + u64(tv.tv_usec);
}

// Writes the low byte first whatever the machine's byte order: 300 in two bytes becomes 2C 01.
void PutLe(u8* at, u64 v, u32 bytes) {
  for (u32 i = 0; i < bytes; ++i) at[i] = u8(v >> (8 * i));
}

// The search goes on behind the inserted text, so a replacement that contains the placeholder
// can't loop forever. The result is cut to 260 characters each time, and a later placeholder
// beyond that point is lost.
void ReplaceAll(std::string& text, const char* what, const std::string& with) {
  const size_t n = std::strlen(what);
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, n, with);
  if (text.size() > kMaxPathChars) text.resize(kMaxPathChars);
}

struct DumpAddresses {
  Net::NetAddress local, remote;
};

// Without a transport both addresses keep their default values.
DumpAddresses AddressesOf(const ProtoTransport* transport, const ProtoLink& link) {
  DumpAddresses a;
  if (transport) transport->SocketAddresses(link, a.local, a.remote);
  return a;
}

}  // namespace

// The filter is a list of complete addresses separated by commas, spaces or tabs, with no
// wildcards. The highest byte of host becomes the first number. Four three-digit numbers, three
// dots and the zero fill the 16 bytes exactly.
bool PacketsDumpAddressWanted(StringView filter, u32 host) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(host >> 24), unsigned((host >> 16) & 0xFF),
                unsigned((host >> 8) & 0xFF), unsigned(host & 0xFF));
  const size_t textLength = std::strlen(text);
  u32 pieces = 0;
  u32 i = 0;
  // Empty pieces count towards the limit of 32 too, and whatever follows the last counted piece is
  // ignored.
  while (i < filter.len && pieces < kMaxFilterPieces) {
    const u32 start = i;
    while (i < filter.len && filter.ptr[i] != ',' && filter.ptr[i] != ' ' && filter.ptr[i] != '\t') ++i;
    ++pieces;
    // The lengths must agree as well, so an address that merely begins like a piece doesn't match.
    if (i - start == textLength && std::memcmp(filter.ptr + start, text, textLength) == 0) return true;
    ++i;  // past the separator; two separators in a row make an empty piece
  }
  return false;
}

std::string PacketsDumpPath(StringView pattern, const PeerID& peer, i64 unixMs, StringView logDir) {
  std::string path(pattern.ptr, std::min<size_t>(pattern.len, kMaxPathChars));
  std::string name(peer.c_str(), std::min<size_t>(std::strlen(peer.c_str()), kMaxPeerIdChars));
  // Colons and slashes in the peer id become underscores, so the id adds no directories to the
  // path. Slashes in the pattern itself are kept.
  for (char& c : name)
    if (c == ':') c = '_';
  for (char& c : name)
    if (c == '/') c = '_';
  ReplaceAll(path, "{peerId}", name);
  char ts[24];
  std::snprintf(ts, sizeof ts, "%lld", static_cast<long long>(unixMs));
  ReplaceAll(path, "{ts}", ts);
  ReplaceAll(path, "{Platform_GetGameLogDir}", std::string(logDir.ptr, logDir.len));
  return path;
}

// Does nothing if the link already records or no path is set. An empty filter accepts every
// remote, and the socket's addresses are then not looked up.
void ProtoServer::StartPacketsDump(ProtoLink& link) {
  if (link.dump || proto_packetsDumpSavePath.GetString()[0] == 0) return;
  const char* filter = proto_packetsDumpAddrFilter.GetString();
  if (filter[0] != 0 && !PacketsDumpAddressWanted(StringView(filter), AddressesOf(m_transport, link).remote.host))
    return;
  link.dump = new PacketsDumpCollector();
  link.dump->AddInterface(150, StringView("socket"),
                          StringView("Raw socket traffic, TLS unwrapped (if applicable), with WebSocket envelope (if "
                                     "applicable)."));
  link.dump->AddInterface(151, StringView("vesnor-proto-message"), StringView("Decoded packets"));
}

// A record holds a two-byte name length, the name without its zero, 12 bytes for the local and
// then the remote host and port, and the data. A five-letter name with 10 bytes of data makes 2 +
// 5 + 12 + 10 = 29 bytes.
void ProtoServer::DumpRawTraffic(ProtoLink& link, const u8* bytes, u32 count, bool inbound) {
  if (!link.dump) return;
  const DumpAddresses a = AddressesOf(m_transport, link);
  const char* name = link.peerId.c_str();
  // Capped so that it fits the two-byte field; the name piece uses the same number, so the field
  // and the text agree.
  const u32 nameLength = u32(std::min<size_t>(std::strlen(name), 0xFFFF));
  u8 nameField[2];
  PutLe(nameField, nameLength, 2);
  u8 where[12];
  PutLe(where, a.local.host, 4);
  PutLe(where + 4, a.local.port, 2);
  PutLe(where + 6, a.remote.host, 4);
  PutLe(where + 10, a.remote.port, 2);
  const PacketPiece pieces[] = {{nameField, 2}, {name, nameLength}, {where, 12}, {bytes, count}};
  link.dump->AddPacket(kRawInterface, pieces, 4, UnixMicroseconds(), inbound);
}

void ProtoServer::DumpDecodedMessage(ProtoLink& link, const ProtoMessage* msg, bool inbound) {
  if (!link.dump || !msg) return;
  Dict dict;
  msg->WriteToDict(dict);
  String json;
  dict.WriteJson(json);
  const char* name = link.peerId.c_str();
  const u32 nameLength = u32(std::min<size_t>(std::strlen(name), 0xFFFF));
  u8 nameField[2];
  PutLe(nameField, nameLength, 2);
  // The type goes out with its terminating zero, which shows where it ends and the JSON begins, as
  // it has no length field of its own.
  const char* type = msg->GetName();
  const PacketPiece pieces[] = {
      {nameField, 2}, {name, nameLength}, {type, u32(std::strlen(type) + 1)}, {json.c_str(), json.Length()}};
  link.dump->AddPacket(kMessageInterface, pieces, 4, UnixMicroseconds(), inbound);
}

void ProtoServer::WritePacketsDump(ProtoLink& link) {
  if (!link.dump) return;
  const char* pattern = proto_packetsDumpSavePath.GetString();
  // Tested again because the setting may have been emptied since recording began.
  if (pattern[0] == 0) return;
  const std::string path = PacketsDumpPath(StringView(pattern), link.peerId, GetUnixTimeMs(), GameLogDir());
  CORE_LOG(LOG_INFO, "ProtoServer.PacketsDump: writing '%s'...", path.c_str());
  link.dump->Save(StringView(path.c_str(), u32(path.size())));
}
