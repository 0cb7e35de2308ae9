// Message boxes. There is no desktop to show them on, so every box is logged (the title and the text at
// the level the caller gives) and written to standard error; the answer comes from a replaceable
// provider. The default provider answers as a user who closes the box would: Cancel for OK/Cancel and
// Retry/Cancel boxes, so nothing is ever retried without someone to ask. Main thread.
#pragma once
#include "Core/Base/Types.h"

enum MessageBoxButtons : u32 {
  MESSAGE_BOX_OK = 0,
  MESSAGE_BOX_OK_CANCEL = 1,
  MESSAGE_BOX_RETRY_CANCEL = 5,
};
enum MessageBoxIcon : u32 {
  MESSAGE_BOX_ICON_ERROR = 0x10,
  MESSAGE_BOX_ICON_WARNING = 0x30,
};
enum MessageBoxAnswer : u32 {
  MESSAGE_BOX_ANSWER_OK = 1,
  MESSAGE_BOX_ANSWER_CANCEL = 2,
  MESSAGE_BOX_ANSWER_RETRY = 4,
};

struct MessageBoxRequest {
  const char* title = "";
  const char* text = "";
  u32 buttons = MESSAGE_BOX_OK;
  u32 icon = MESSAGE_BOX_ICON_ERROR;
};

using MessageBoxProvider = u32 (*)(const MessageBoxRequest& request, void* user);
// Null restores the default provider.
void SetMessageBoxProvider(MessageBoxProvider provider, void* user);
// The default answer: OK for an OK box, Cancel otherwise.
u32 DefaultMessageBoxAnswer(const MessageBoxRequest& request);

// Writes "<title>: <text>" to standard error, asks the provider and returns its answer. The caller logs
// the text at its own level (the Parts fix those lines).
u32 ShowMessageBox(const MessageBoxRequest& request);
