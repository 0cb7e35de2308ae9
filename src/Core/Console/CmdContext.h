// The context of a command line: 16 opaque bytes handed through from whoever queued or ran the line
// (the command buffer, a direct run) to the command handler that sees it in its arguments. A plain value.
#pragma once
#include "Core/Base/Types.h"

struct CmdContext {
  u8 bytes[16] = {};
};
