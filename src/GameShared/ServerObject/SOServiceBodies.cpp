#include "GameShared/ServerObject/SOServiceBodies.h"

SO_FIELDS(SOErrorBody, SOField<&SOErrorBody::error>("error"))
SO_FIELDS(SOUidBody, SOField<&SOUidBody::uid>("uid"))
SO_FIELDS(SOUserUidBody, SOField<&SOUserUidBody::userUid>("userUid"))
SO_FIELDS(SOIdUserUidBody, SOField<&SOIdUserUidBody::id>("id"), SOField<&SOIdUserUidBody::userUid>("userUid"))
SO_FIELDS(SOIdPrincipalBody, SOField<&SOIdPrincipalBody::id>("id"), SOField<&SOIdPrincipalBody::principal>("principal"))

void SOBadMessageRow() {}
