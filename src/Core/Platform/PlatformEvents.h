// The platform event source: this frame's window and input events, at most 256 records of 40 bytes.
//
// The window bridge appends records as the window's notifications arrive (`Push`, false and dropped once
// 256 wait); `PollPlatformEvents` delivers the pending messages, takes the buffer and dispatches every
// record at once. Filled and drained on the main thread.
#pragma once
#include "Core/Events/Event.h"

class EventDispatcher;
class PlatformWindow;

namespace PlatformEvents {
constexpr u32 kCapacity = 256;

bool Push(const Event& event);
u32 Count();
void Clear();

// Subscribes the seven input notifications of the window (key down/up, text, button down/up, move,
// wheel) so that each appends its record here; `Disconnect` removes them again.
void Connect(PlatformWindow& window);
void Disconnect(PlatformWindow& window);
}  // namespace PlatformEvents

// Pumps the platform's messages, then dispatches this frame's records with the dispatcher.
void PollPlatformEvents(EventDispatcher& dispatcher);
