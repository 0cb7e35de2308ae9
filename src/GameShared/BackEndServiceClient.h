// The back-end service client as the game logic reaches it: asked to refresh its data storages after
// every level reset, so that the next level plays with the service's current tables. The online
// services install it; without one nobody is asked.
//
// Main thread only.
#pragma once

class BackEndServiceClient {
 public:
  virtual ~BackEndServiceClient() = default;
  virtual void RefreshDataStorages() = 0;

  static BackEndServiceClient* Get() { return s_client; }
  static void Install(BackEndServiceClient* client) { s_client = client; }

 private:
  static inline BackEndServiceClient* s_client = nullptr;
};
