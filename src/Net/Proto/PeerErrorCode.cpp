/*
 * Turns link-level codes into text and into the error that a request's caller receives.
 */
#include "Net/Proto/PeerErrorCode.h"

const char* PeerErrorCodeName(u32 code) {
  // Indexed by the numeric code, so the order must follow the enum: entry 15 is PEC_BACKPRESSURE.
  static const char* const kNames[] = {
      "PEC_OK",
      "PEC_NO_ROUTE",
      "PEC_NO_PROTO_MATCH",
      "PEC_SOCKET_ERROR",
      "PEC_BAD_MESSAGE_SIZE",
      "PEC_BAD_CHANNEL_ID",
      "PEC_BAD_MESSAGE_CODE",
      "PEC_BAD_PEER_STATE",
      "PEC_BAD_SIGNATURE",
      "PEC_BAD_RESPONSE_TYPE",
      "PEC_BAD_DISPATCH",
      "PEC_PINGPONG_TIMEOUT",
      "PEC_SHUTDOWN",
      "PEC_SYNC_RESPONSE",
      "PEC_ASYNC_RESPONSE",
      "PEC_BACKPRESSURE",
      "PEC_WS_ERROR",
      "PEC_BAD_MESSAGE_BODY",
  };
  // With 18 names, 17 is the last code found; 18 gives PEC_UNKNOWN.
  return code < sizeof(kNames) / sizeof(kNames[0]) ? kNames[code] : "PEC_UNKNOWN";
}

ErrorCode RequestSendError(PeerErrorCode code) {
  if (IsSendAccepted(code)) return ErrorCode::OK;
  if (code == PEC_PINGPONG_TIMEOUT) return ErrorCode::CONNECTION_LOST;
  if (code == PEC_SHUTDOWN) return ErrorCode::SERVER_SHUTDOWN;
  return ErrorCode::NETWORK;
}
