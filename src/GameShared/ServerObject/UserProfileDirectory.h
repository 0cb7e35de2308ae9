// `UserProfileDirectory`: what this process knows of users' public profiles, by user id: the nickname
// and the name of the avatar. The program fills it with every user it meets (a player who enters a
// game, on the server and in every client that hears of him); a request answers at once for a user
// already met and otherwise waits until he is, so that a view opened before the user's record
// arrived still gets his name. A request for user 0 fails with SO_NOT_FOUND; `Clear` (the game logic
// going) breaks the waiting requests with PROMISE_BROKEN.
//
// Main thread only; futures run their continuations synchronously, so `Publish` runs the waiters'
// continuations before it returns.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "Core/Text/String.h"

struct UserProfileCard {
  String nickname;
  String avatar;  // the avatar's name, empty when the user shows none
};

class UserProfileDirectory {
 public:
  static UserProfileDirectory& Global();

  Future<UserProfileCard> Request(u64 userId);
  // A user met: his card is stored (replacing the one held) and his waiting requests are answered.
  // User 0 and an empty nickname say nothing of anyone and are ignored.
  void Publish(u64 userId, StringView nickname, StringView avatar);
  // Null when the user has not been met.
  const UserProfileCard* Find(u64 userId) const;
  u32 WaitingCount() const { return m_waiting.Size(); }
  void Clear();

 private:
  struct Entry {
    u64 userId = 0;
    UserProfileCard card;
  };
  struct Waiting {
    u64 userId = 0;
    PromiseWriter<UserProfileCard> writer;
  };
  Vector<Entry> m_entries{"UserProfileDirectory"};
  Vector<Waiting> m_waiting{"UserProfileDirectory"};
};
