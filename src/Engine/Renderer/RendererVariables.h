// Console variables of the scene renderer that entity code reads.
#pragma once

class CVar;

extern CVar Entity_MaxViewDist;  // float "1000": the view distance of an entity without scene item
