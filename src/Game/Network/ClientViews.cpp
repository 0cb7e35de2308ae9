/*
 * Holds the one view service and a scoped marker of the client being written; leaving a scope
 * restores the previous marker.
 */
#include "Game/Network/ClientViews.h"

ClientViewService& ClientViews() {
  static ClientViewService service;
  return service;
}

namespace {
i32 s_writing = 32;
}  // namespace

ClientViewWriting::ClientViewWriting(i32 playerIndex) : m_previous(s_writing) { s_writing = playerIndex; }
ClientViewWriting::~ClientViewWriting() { s_writing = m_previous; }
i32 ClientViewWriting::Client() { return s_writing; }
