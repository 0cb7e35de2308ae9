// The back end's cluster access data, and the console-variable values it hands to game clients.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "Net/KubernetesAPI.h"

using KubeClusterCreds = KubernetesCredentials;

// Bearer tokens are credentials: no message names one, and the storage is never given to a peer.
class KubeConfig final : public PersistableData {
 public:
  const Vector<KubeClusterCreds>& Creds() const { return m_creds; }
  const KubeClusterCreds* Find(const SharedString& cluster) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

 private:
  Vector<KubeClusterCreds> m_creds;
};

// Values by console-variable name; each must be a boolean, a number or a string.
class GameClientRemoteConfig final : public PersistableData {
 public:
  const Dict& Cvars() const { return m_cvars; }

  // Sets the variables the allow-list names (exact names, or prefixes ending in '*'). A variable that
  // is unknown, secret, read-only or a cheat, or that the list does not name, is skipped with a
  // WARNING. Returns how many were set.
  u32 Apply(const Vector<String>& allowList) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

 private:
  Dict m_cvars;
};
