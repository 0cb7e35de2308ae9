// The `chat_status` console command prints the game chat's connection and channels through the chat
// client, which installs its printer when it starts (null: the command says there is no chat client).
#pragma once

namespace ChatStatus {
using Printer = void (*)();
void SetPrinter(Printer printer);
}  // namespace ChatStatus
