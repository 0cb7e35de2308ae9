#include "Game/Network/ClientViews.h"

ClientViewService& ClientViews() {
  static ClientViewService service;
  return service;
}
