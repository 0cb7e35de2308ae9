/*
 * Prints each box to standard error, then takes the answer from the installed provider, or from
 * the default rule when none is set.
 */
#include "Core/Platform/MessageBox.h"

#include <cstdio>

namespace {
MessageBoxProvider s_provider = nullptr;
void* s_user = nullptr;
}  // namespace

void SetMessageBoxProvider(MessageBoxProvider provider, void* user) {
  s_provider = provider;
  s_user = provider ? user : nullptr;
}

u32 DefaultMessageBoxAnswer(const MessageBoxRequest& request) {
  return request.buttons == MESSAGE_BOX_OK ? MESSAGE_BOX_ANSWER_OK : MESSAGE_BOX_ANSWER_CANCEL;
}

u32 ShowMessageBox(const MessageBoxRequest& request) {
  std::fprintf(stderr, "%s: %s\n", request.title ? request.title : "", request.text ? request.text : "");
  // Flushed before the provider runs, so the text is out even while the provider blocks.
  std::fflush(stderr);
  return s_provider ? s_provider(request, s_user) : DefaultMessageBoxAnswer(request);
}
