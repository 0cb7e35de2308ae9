// The accepting side of WebSocket connections (RFC 6455): the Sec-WebSocket-Accept value of an
// upgrade, the reading of client frames and the writing of server frames.
//
// Client frames must be masked (a frame without the mask bit is a protocol error), carry at most
// `maxPayload` bytes (the length a frame claims is checked before anything is held for it), use a
// known opcode, no reserved bits, and control frames are final and at most 125 bytes. The payload is
// unmasked in place. Server frames are never masked. Pure functions, any thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"

enum class WsOpcode : u8 {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

// base64(SHA-1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")).
void ComputeWebSocketAccept(StringView key, String& out);
// A client's Sec-WebSocket-Key is the base64 text of 16 bytes.
bool IsValidWebSocketKey(StringView key);

struct WsFrame {
  WsOpcode opcode = WsOpcode::Continuation;
  bool final = false;
  u32 payloadOffset = 0;  // within the bytes given to the reader
  u32 payloadLength = 0;
  u32 frameLength = 0;  // header and payload
};

enum class WsReadResult : u8 {
  NeedMore,
  Frame,
  Error,
};

// Reads the frame at the start of data (unmasking its payload in place). On Error, why says what.
WsReadResult ReadClientFrame(u8* data, u32 length, u32 maxPayload, WsFrame& out, const char*& why);
// Appends one final, unmasked server frame.
void AppendServerFrame(WsOpcode opcode, const void* payload, u32 length, Vector<u8>& out);
