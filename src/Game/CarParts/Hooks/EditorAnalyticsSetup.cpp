/*
 * Sets a sender that looks the service up again at each event, so services may be installed or
 * replaced later.
 */
#include "Game/CarParts/Hooks/EditorAnalyticsSetup.h"

#include "Game/CarParts/Garage/EditorAnalytics.h"
#include "Game/WorldEntities/Services/UserServerObjects.h"

void InstallEditorAnalytics() {
  EditorAnalytics::SetSender([](const char* name, Dict& parameters) {
    if (DurnvaleVesnorService* services = DurnvaleVesnorService::Get()) services->SendAnalyticsEvent(name, parameters);
  });
}
