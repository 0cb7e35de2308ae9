// `PeerErrorCode`: every link-level failure and every send result of the proto server. The names are the
// texts of log lines and metric tags.
#pragma once
#include "Core/Base/Types.h"
#include "Core/ErrorCode.h"

enum PeerErrorCode : u32 {
  PEC_OK = 0,
  PEC_NO_ROUTE = 1,        // no link or no served object for the destination
  PEC_NO_PROTO_MATCH = 2,  // the link has no channel for the message's set
  PEC_SOCKET_ERROR = 3,
  PEC_BAD_MESSAGE_SIZE = 4,  // size field over the limit, or a frame that does not hold one message
  PEC_BAD_CHANNEL_ID = 5,
  PEC_BAD_MESSAGE_CODE = 6,  // no message class for the code
  PEC_BAD_PEER_STATE = 7,
  PEC_BAD_SIGNATURE = 8,
  PEC_BAD_RESPONSE_TYPE = 9,  // a response of another code than the request expects
  PEC_BAD_DISPATCH = 10,      // no channel or handler for an inbound or loopback message
  PEC_PINGPONG_TIMEOUT = 11,
  PEC_SHUTDOWN = 12,
  PEC_SYNC_RESPONSE = 13,
  PEC_ASYNC_RESPONSE = 14,
  PEC_BACKPRESSURE = 15,
  PEC_WS_ERROR = 16,
  // Not on the wire: a message that arrived whole but did not decode (its body, compression or text).
  PEC_BAD_MESSAGE_BODY = 17,
};

// "PEC_OK" … ; "PEC_UNKNOWN" for any other value.
const char* PeerErrorCodeName(u32 code);
// A send result that means the message went out (or was taken for an asynchronous answer).
inline bool IsSendAccepted(PeerErrorCode code) { return code == PEC_OK || code == PEC_ASYNC_RESPONSE; }
// The error a request's caller hears when its send was refused: CONNECTION_LOST for a ping time-out,
// SERVER_SHUTDOWN for a stopping server, NETWORK for anything else (OK for an accepted send).
ErrorCode RequestSendError(PeerErrorCode code);
