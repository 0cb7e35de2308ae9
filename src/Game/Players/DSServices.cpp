/*
 * Formats the public address and the gameplay text into fixed buffers, and holds the one installed
 * services pointer, which is stored without taking ownership.
 */
#include "Game/Players/DSServices.h"

namespace {
DSServices* s_services = nullptr;
}  // namespace

void DSServices::SetPublicAddress(StringView host, u16 port) {
  m_publicAddress.Clear();
  // The length is passed because a StringView need not end in a zero byte.
  m_publicAddress.AppendFormat("%.*s:%d", static_cast<int>(host.len), host.ptr, static_cast<int>(port));
}

void DSServices::SetGameParams(StringView gameplay) {
  m_gameplay.Clear();
  m_gameplay.AppendFormat("%.*s", static_cast<int>(gameplay.len), gameplay.ptr);
}

DSServices* DSServices::Get() { return s_services; }
void DSServices::Set(DSServices* services) { s_services = services; }
