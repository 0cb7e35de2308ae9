// The session messages of a battle connection and their readers and writers: the vocabulary of
// modes, session states, disconnect reasons and message ids, and the login (142) and ready (143)
// messages that a server reads from clients it has not admitted yet.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"

enum NetworkMode : u32 {
  LAN_LOCATOR = 0,
  DEDICATED_SERVER = 1,
};

// Session states: 0-5 a server's records, 0, 1 and 6-9 a client's one session.
namespace SessionState {
enum : u32 {
  NONE = 0,
  DISCONNECTING = 1,
  PENDING = 2,
  CHALLENGED = 3,
  LOADING = 4,
  READY = 5,
  CONNECTED = 6,
  AUTHORIZING = 7,
  LEVEL_LOADING = 8,
  PLAYING = 9,
};
}  // namespace SessionState

enum DisconnectReason : u32 {
  NETWORK_FAIL = 0,
  TOO_MANY_PLAYERS = 1,
  BAD_PROTO_VERSION = 2,
  BAD_GAME_VERSION = 3,
  BAD_GAMEDATA_VERSION = 4,
  BAD_LEVEL = 5,
  KICK = 6,
  QUIT = 7,
  CLIENT_QUIT = 8,
  CLIENT_QUIT_NO_RECONNECT = 9,
  GAMEPLAY_DOES_NOT_ACCEPT = 10,
  GAME_FINISHED = 11,
  CLIENT_COULD_NOT_CONNECT = 12,
  MASTER_SERVER_CONNECTION_FAILED = 13,
  FAIL_LOAD_USER = 14,
  BAD_AUTH_TOKEN = 15,
  XBOX_SESSION_ERROR = 16,
  KICK_AFK = 18,
  KICK_INVALID_CAR = 19,
  KICK_INVENTORY_FULL = 20,
  KICK_INSUFFICIENT_STAMINA = 21,
  KICK_CAR_PART_EXPIRED = 22,
  PARTY_QUIT = 23,
  RETURN_TO_MATCHMACKER = 24,
  MANUALLY_RETURN_TO_MATCHMACKER = 25,
  CUSTOM_GAME_QUIT = 26,
  MISSION_NOT_SCHEDULED = 27,
  CAPTCHA_REQUIRED = 28,
  KICK_NO_PARTICIPATION_IN_GAME = 29,
  KICK_EXCESSIVE_BOT = 30,
  INSTANCE_TRANSFER = 31,
  KICK_TIMEOUT = 32,
  GAME_DISBANDED = 33,
  GAME_SHUTDOWN = 34,
};
// The reason's text (also the key of the client's disconnect message); empty for other values.
const char* DisconnectReasonName(u32 reason);

// Session message ids.
namespace NetMsg {
enum : u8 {
  HELLO = 134,
  LEVEL_LOAD = 135,
  SNAPSHOT = 136,
  LUA_RPC_TO_CLIENT = 137,
  NETSYNC_CVAR = 138,
  INIT = 139,
  INITIAL_STATE_SENT = 140,
  SERVER_ERROR = 141,
  LOGIN = 142,
  READY = 143,
  LUA_RPC_TO_SERVER = 144,
  CLIENT_REPORT = 145,
  DISCONNECT_REASON = 146,
  VOICE_STATE = 149,
  VOICE_DATA = 150,
  STORE_PLATFORM = 151,
};
}  // namespace NetMsg

struct SessionInfo {
  u64 gsid = 0;
  u32 value = 0;
  String text;
  char hostName[33] = {};
};

// What the admitted client told in its ready message.
struct ClientReadyInfo {
  char name[64] = {};
  u64 userId = 0;
  u8 platform = 0;
  Dict players;  // LAN games only
};

struct LoginMessage {
  static constexpr u32 kBuildBytes = 128;
  u16 protocol = 0;
  NetworkMode mode = LAN_LOCATOR;
  bool observer = false;
  u32 answer = 0;
  char build[kBuildBytes] = {};
  u64 dataHash = 0;
  u64 uid = 0;  // dedicated servers only
};

enum class LoginRead : u8 {
  kOk = 0,
  kWrongProtocol,  // another protocol or mode: nothing after them is read
  kUnreadable,     // the message ends early
};

// The fields after the id byte. `serverMode` and `protocol` are the server's: a login of another mode
// or protocol stops after those fields.
LoginRead ReadLogin(BitStream& stream, NetworkMode serverMode, u16 protocol, LoginMessage& out);
// `withUid`: the server is a dedicated one (the hello's mode), which reads the user id.
void WriteLogin(BitStream& stream, const LoginMessage& login, bool withUid);

// The ready message's limits: the whole message, and the entries of a LAN client's players description.
constexpr u32 kMaxReadyBytes = 64 * 1024;
constexpr u32 kMaxReadyPlayers = 1024;

// The ready fields after the level id (which the caller has read). False when the message ends early
// or its players description is larger than the limits.
bool ReadReady(BitStream& stream, NetworkMode mode, ClientReadyInfo& out);
void WriteReady(BitStream& stream, u32 levelId, NetworkMode mode, const ClientReadyInfo& info);
