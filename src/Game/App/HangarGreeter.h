// `HangarGreeter`: a named character of the hangar that greets the local player when his entity comes
// near (after a random delay, then silent for a cooldown) and answers when the player uses it. Each
// line is picked from the greeter definition's lists, localised, with the user's nickname put in for
// "$myname$" (markup escaped), and shown as a character message in the HUD with the greeter's name,
// icon and the list's colour.
//
// Owned and driven by `HangarVisitors` on the client: Init with the greeter's entity name, Update once
// per frame. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EntityWorld.h"

class HangarGreeter {
 public:
  enum List : u32 { kHello = 0, kUse = 1, kLists = 2 };
  struct Line {
    char text[257] = {};  // at most 256 bytes and a zero
    u32 length = 0;
  };

  // False (logged) when no live entity has the name; an empty name means no greeter and is true.
  bool Init(StringView greeterName);
  void Update();
  // The greeter's use callback: the answer, at once.
  void OnUse(EntityHandle user);

  EntityHandle Greeter() const { return m_greeter; }
  f64 HelloAt() const { return m_helloAt; }
  f64 SilentUntil() const { return m_silentUntil; }
  const Vector<Line>& Lines(List list) const { return m_lines[list]; }
  u32 Color(List list) const { return m_color[list]; }

 private:
  void Say(List list);

  EntityHandle m_greeter = kNoEntityHandle;
  f32 m_helloDistance = 70.0f;
  f32 m_helloCooldown = 15.0f;
  f32 m_helloDelayMax = 2.7f;
  f32 m_showTime = 7.0f;
  f64 m_silentUntil = 0.0;
  f64 m_helloAt = 0.0;
  StaticString256_t m_displayName;
  String m_icon;
  Vector<Line> m_lines[kLists];
  u32 m_color[kLists] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  u32 m_lastLine[kLists] = {0, 0};
};
