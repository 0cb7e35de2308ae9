/*
 * Keeps one card per user in a flat list, beside a list of unanswered requests. A request looks in
 * the cards first and joins the waiting list on a miss; publishing updates the card, then answers
 * that user's waiters. Publishing and clearing both detach the promises before settling them,
 * because a continuation can call back into the directory.
 */
#include "GameShared/ServerObject/UserProfileDirectory.h"

UserProfileDirectory& UserProfileDirectory::Global() {
  static UserProfileDirectory directory;
  return directory;
}

const UserProfileCard* UserProfileDirectory::Find(u64 userId) const {
  for (const Entry& e : m_entries)
    if (e.userId == userId) return &e.card;
  return nullptr;
}

Future<UserProfileCard> UserProfileDirectory::Request(u64 userId) {
  if (userId == 0) return MakeReadyFuture(Result<UserProfileCard>::Error(ErrorCode::SO_NOT_FOUND));
  if (const UserProfileCard* card = Find(userId)) return MakeReadyValueFuture(UserProfileCard(*card));
  m_waiting.PushBack(Waiting{userId, PromiseWriter<UserProfileCard>()});
  return m_waiting.Back().writer.GetFuture();
}

void UserProfileDirectory::Publish(u64 userId, StringView nickname, StringView avatar) {
  if (userId == 0 || nickname.empty()) return;
  UserProfileCard* card = nullptr;
  for (Entry& e : m_entries)
    if (e.userId == userId) card = &e.card;
  if (!card) {
    m_entries.PushBack(Entry{userId, UserProfileCard{}});
    card = &m_entries.Back().card;
  }
  card->nickname = String(nickname);
  card->avatar = String(avatar);
  // Taken out first: a continuation may ask again (and wait again) while these are answered.
  Vector<PromiseWriter<UserProfileCard>> answered("UserProfileDirectory");
  // With ids 7, 9, 7 waiting and 7 published, `i` stays 0 after the first erase, since another
  // element then stands there.
  for (u32 i = 0; i < m_waiting.Size();) {
    if (m_waiting[i].userId == userId) {
      answered.PushBack(std::move(m_waiting[i].writer));
      m_waiting.EraseAt(i);
    } else {
      ++i;
    }
  }
  // A continuation may publish another user and so move the entry `card` points to.
  const UserProfileCard copy = *card;
  for (PromiseWriter<UserProfileCard>& w : answered) w.SetValue(UserProfileCard(copy));
}

void UserProfileDirectory::Clear() {
  m_entries.Clear();
  Vector<Waiting> broken = std::move(m_waiting);
  // Requests made by the continuations below wait in this new list, not in the one being broken.
  m_waiting = Vector<Waiting>("UserProfileDirectory");
  for (Waiting& w : broken) w.writer.SetError(ErrorCode::PROMISE_BROKEN);
}
