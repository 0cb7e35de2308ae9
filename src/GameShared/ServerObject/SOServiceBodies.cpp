/*
 * Gives the shared request and answer bodies their field tables, whose order and key names the
 * messages carry, and defines SOBadMessageRow as a function that does nothing when called at run
 * time.
 */
#include "GameShared/ServerObject/SOServiceBodies.h"

SO_FIELDS(SOUidBody, SOField<&SOUidBody::uid>("uid"))
SO_FIELDS(SOUserUidBody, SOField<&SOUserUidBody::userUid>("userUid"))
SO_FIELDS(SOIdUserUidBody, SOField<&SOIdUserUidBody::id>("id"), SOField<&SOIdUserUidBody::userUid>("userUid"))
SO_FIELDS(SOIdPrincipalBody, SOField<&SOIdPrincipalBody::id>("id"), SOField<&SOIdPrincipalBody::principal>("principal"))
SO_FIELDS(SOErrorBody, SOField<&SOErrorBody::error>("error"))
SO_FIELDS(SOErrorCountBody, SOField<&SOErrorCountBody::error>("error"), SOField<&SOErrorCountBody::count>("count"))
SO_FIELDS(SOErrorIdBody, SOField<&SOErrorIdBody::error>("error"), SOField<&SOErrorIdBody::id>("id"))

void SOBadMessageRow() {}
