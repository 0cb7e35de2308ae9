// The server-object classes of the user and social services: registered once per process with the
// class registry, kept by their class ids, and named in the class-name hash table. The user and social
// object classes that are not built yet are named here (their hashes and names are recorded, so ids of
// those classes format and parse) and take their descriptors when their modules add them.
//
// Game thread only.
#pragma once
#include "Core/ClassRegistry/ClassRegistry.h"
#include "GameShared/ServerObject/SOObjId.h"

// The classes in their registration order, after SOContainer (which is only put in the class registry).
inline constexpr const char* kSOClassNames[] = {
    "ServerObject",     "KepUser",         "FriendList",       "RichPresence",      "Party",
    "Achievements",     "UserProfile",     "UserOffers",       "UserBlueprints",    "Clan",
    "UserBrawlDesigns", "CustomGameLobby", "SubscriptionList", "Mailbox",           "DvClassicUser",
    "DvExtractionUser", "StressSO",        "LeadershipToken",  "DedicatedServerSO",
};
inline constexpr u32 kSOClassCount = sizeof kSOClassNames / sizeof kSOClassNames[0];

// The descriptor of a listed class, for its module to give before the registration runs; null until
// then. ServerObject and DedicatedServerSO have theirs from the start.
ClassDescriptor*& SOClassDescriptorSlot(u32 index);

// Once per process; later calls return at once.
void RegisterServerObjectClasses();
// The registered class of a class id; null for none.
const ClassDescriptor* SOClassById(u16 classId);
// {class hash of "KepUser" with the class bit, object 0}: the id that names the user class.
const SOObjId& SOUserClassId();
