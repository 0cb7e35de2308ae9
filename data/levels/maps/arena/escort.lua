-- The escort on levels/maps/arena: when the fight begins a raiders' convoy comes into the middle of the
-- arena, hostile to both teams, each car of it given its part by the script (`Ai_SetBehavior`): a
-- leader that hunts, two escorts that keep by it (the armed one turns on an enemy that comes near), a kamikaze
-- escort, a kamikaze, a gunner that holds its ground, a sniper on its spot by the east wall, a
-- marksman that hunts with a sniper's cannon, two rammers (a raider that holds the ground it came to,
-- an assailant that patrols it) and a runner that makes for the west wall and leaves the battle there; four more cars of the convoy the
-- script drives itself (it follows, pursues, turns and roams). Beside the convoy, two caravans of a
-- group of their own drive the arena's caravan path from their dock down its drop, and a hunter goes
-- after them. The rules' timer ends the battle.
--
-- `Mission.tally` counts what the convoy did (the battle run's "mission tally" line); each kind of event
-- writes one line "escort: ..." to the combat log. What the controllers made of their parts shows in the
-- battle run's "mob cars" line (the time the convoy's cars spent in each state).

Mission = {
	player_values_num = 1,
	ui_player_values_names = { val0 = "convoy" },

	group = 3,
	carDef = "EscortCar",
	sniperDef = "EscortSniper",
	rammerDef = "EscortRammer",
	spotDef = "EscortSniperSpot",
	-- Each car of the convoy: its place (x, z from the arena's middle), its part and the part's settings
	-- ("chief" stands for the leader's id).
	convoy = {
		{ name = "leader", x = 0, z = 8, behavior = "hunter" },
		{ name = "escort", x = -8, z = 2, behavior = "companion", chief = true, evadeRadius = 45 },
		-- An unarmed escort: it keeps by the leader whatever comes near.
		{ name = "escort", x = 8, z = 2, behavior = "companion", chief = true, evadeRadius = 45, rammer = true },
		{ name = "kamikaze escort", x = 0, z = -4, behavior = "kamikaze_companion", chief = true, evadeRadius = 45 },
		{ name = "kamikaze", x = -16, z = 12, behavior = "kamikaze" },
		{ name = "gunner", x = 16, z = 12, behavior = "stationary_shooter", patrolRadius = 25 },
		{ name = "runner", x = -50, z = -12, behavior = "retreat", retreatTime = 20, retreatTo = { -72, 0 } },
		{ name = "sniper", x = 60, z = 0, behavior = "sniper", sniper = true },
		-- A sniper's car with no spot of its own (the one spot is the sniper's): it hunts and shoots from
		-- afar.
		{ name = "marksman", x = 40, z = -40, behavior = "hunter", sniper = true },
		-- Two rammers (cars with no gun): a raider that holds the ground it came to and an assailant that
		-- patrols it or rams.
		{ name = "raider", x = -40, z = 40, behavior = "conquer", rammer = true },
		{ name = "assailant", x = 40, z = 40, behavior = "assault", rammer = true },
	},
	-- Cars of no part that the script drives itself: a tail that follows the leader, a chaser set on a
	-- player's car, a lookout that turns to the middle and a rover that drives about at random.
	driven = {
		{ name = "tail", x = 0, z = 20, order = "follow" },
		{ name = "chaser", x = -30, z = 30, order = "pursue" },
		{ name = "lookout", x = 30, z = -30, order = "turn" },
		{ name = "rover", x = -30, z = -30, order = "random" },
	},
	-- The sniper's spot, by the east wall.
	spotAt = { 70, 0 },
	-- An escort counts as keeping by its leader within this way over the ground mesh (sampled once a
	-- second).
	keepDistance = 30,
	-- Two caravans of a group of their own drive the arena's caravan path (the scene's "CaravanPath")
	-- one behind the other: from their dock in the south-west corner down the drop at its east edge
	-- (the dock's one way down) and north along the west wall. A hunter of another group, hostile to
	-- theirs alone, goes after them.
	caravanGroup = 4,
	hunterGroup = 5,
	caravanDef = "EscortCaravan",
	hunterDef = "EscortCaravanHunter",
	caravans = {
		{ name = "caravan", x = -70, z = -69 },
		{ name = "caravan's second", x = -76, z = -69 },
	},
	hunter = { name = "caravan hunter", x = -20, z = -20 },
	-- The dock's top, and a point on it: a caravan came down the drop once its way back over the ground
	-- mesh to that point (up the link's return) is longer than any way across the dock's top.
	dockTop = 1.2,
	dockPoint = { -67, -69 },
	dockAcross = 16,

	cars = {},
	leaderId = -1,
	active = false,
	sinceSample = 0,
	measure = {},
	seen = {},
	tally = {},
}

function Mission:Count(kind, n)
	self.tally[kind] = (self.tally[kind] or 0) + (n or 1)
end

function Mission:Note(kind, text)
	if self.seen[kind] then return end
	self.seen[kind] = true
	SV_CombatLog("escort: " .. text)
end

-- A place on the ground mesh near the arena's point (x, z); the point itself when the mesh has none.
function Mission:PlaceAt(x, z)
	local at = Vec3(x, 0.5, z)
	return NavMesh_FindPlaceForRespawn(at) or at
end

function Mission:SniperSpot()
	local spot = FindEntityByName("EscortSpot") or SpawnEntity(self.spotDef, "EscortSpot")
	if not spot then return nil end
	spot:SetPos(self:PlaceAt(self.spotAt[1], self.spotAt[2]))
	-- A sniper takes only a spot of its own group.
	spot:SetRelationshipGroup(self.group)
	self:Count("spots")
	return spot
end

function Mission:Send(entry, spot)
	local def = entry.sniper and self.sniperDef or (entry.rammer and self.rammerDef or self.carDef)
	local car = SV_SpawnMob(def, self:PlaceAt(entry.x, entry.z), Vec3(0, 0, -1), self.group)
	if not car then
		SV_CombatLog("escort: the " .. entry.name .. " did not spawn")
		return
	end
	if car:GetRelationshipGroup() ~= self.group then car:SetRelationshipGroup(self.group) end
	local settings = {}
	if entry.chief then
		settings.chiefId = self.leaderId
		settings.evadeRadius = entry.evadeRadius
	end
	if entry.patrolRadius then settings.patrolRadius = entry.patrolRadius end
	if entry.retreatTo then
		settings.retreatPoint = self:PlaceAt(entry.retreatTo[1], entry.retreatTo[2])
		settings.retreatTime = entry.retreatTime
	end
	if entry.behavior == "sniper" and spot then settings.sniperSpotId = spot:GetId() end
	car:Ai_SetBehavior(entry.behavior, settings)
	local id = car:GetId()
	if entry.behavior == "hunter" then self.leaderId = id end
	self.cars[id] = entry
	self:Count("spawned")
	self:Count(entry.behavior)
	SV_CombatLog(string.format("escort: the %s (car %d) goes in as '%s'", entry.name, id, entry.behavior))
end

-- A car the script drives: a follower's or a chaser's order is given again when its target changed.
function Mission:Order(entry, car)
	if entry.order == "follow" then
		local leader = FindEntity(self.leaderId)
		if not leader or leader:IsDead() or entry.target == self.leaderId then return end
		entry.target = self.leaderId
		car:Ai_FollowEntity(leader)
	elseif entry.order == "pursue" then
		local target = nil
		for _, other in ipairs(GetAllPlayersCar() or {}) do
			if not other:IsDead() then target = other break end
		end
		if not target or entry.target == target:GetId() then return end
		entry.target = target:GetId()
		car:Ai_PursuitEntity(target)
	elseif entry.order == "turn" then
		car:Ai_RotateToPoint(Vec3(0, 0, 0))
	elseif entry.order == "random" then
		car:Ai_DriveRandom(40, Vec3(0, 0, 0))
	end
	self:Count(entry.order)
end

function Mission:Drive(entry)
	local car = SV_SpawnMob(self.carDef, self:PlaceAt(entry.x, entry.z), Vec3(0, 0, -1), self.group)
	if not car then
		SV_CombatLog("escort: the " .. entry.name .. " did not spawn")
		return
	end
	if car:GetRelationshipGroup() ~= self.group then car:SetRelationshipGroup(self.group) end
	local id = car:GetId()
	entry.start = car:GetPos()
	self.cars[id] = entry
	self:Count("spawned")
	self:Order(entry, car)
	SV_CombatLog(string.format("escort: the %s (car %d) goes in, driven by the script (%s)", entry.name, id, entry.order))
end

-- A caravan on its dock, given the path; the hunter on the ground, given the caravans to hunt.
function Mission:SendCaravan(entry, path)
	local at = Vec3(entry.x, self.dockTop + 0.6, entry.z)
	local car = SV_SpawnMob(self.caravanDef, at, Vec3(1, 0, 0), self.caravanGroup)
	if not car then
		SV_CombatLog("escort: the " .. entry.name .. " did not spawn")
		return
	end
	if car:GetRelationshipGroup() ~= self.caravanGroup then car:SetRelationshipGroup(self.caravanGroup) end
	car:Ai_SetBehavior("caravan", { caravanPathEntityId = path:GetId(), caravanCanMoveBack = false })
	entry.caravan = true
	self.cars[car:GetId()] = entry
	self:Count("caravan")
	SV_CombatLog(string.format("escort: the %s (car %d) sets out along the caravan path", entry.name, car:GetId()))
end

function Mission:SendCaravans()
	RelationshipTable:SetRelationship(self.caravanGroup, self.caravanGroup, 0)
	RelationshipTable:SetRelationship(self.hunterGroup, self.hunterGroup, 0)
	RelationshipTable:SetRelationship(self.caravanGroup, self.hunterGroup, 2)
	local path = FindEntityByName("CaravanPath")
	if not path then
		SV_CombatLog("escort: the arena has no caravan path")
		return
	end
	for _, entry in ipairs(self.caravans) do
		self:SendCaravan(entry, path)
	end
	local entry = self.hunter
	local car = SV_SpawnMob(self.hunterDef, self:PlaceAt(entry.x, entry.z), Vec3(0, 0, -1), self.hunterGroup)
	if not car then
		SV_CombatLog("escort: the " .. entry.name .. " did not spawn")
		return
	end
	if car:GetRelationshipGroup() ~= self.hunterGroup then car:SetRelationshipGroup(self.hunterGroup) end
	car:Ai_SetBehavior("caravan_hunter", { ignoreNonPrimaryEnemies = true })
	self.cars[car:GetId()] = entry
	self:Count("caravan_hunter")
	SV_CombatLog(string.format("escort: the %s (car %d) goes after the caravans", entry.name, car:GetId()))
end

function Mission:SV_OnStartActiveGame()
	self.active = true
	for team = 1, 2 do
		RelationshipTable:SetRelationship(self.group, team, 2)
	end
	self:SendCaravans()
	local spot = self:SniperSpot()
	for _, entry in ipairs(self.convoy) do
		self:Send(entry, spot)
	end
	for _, entry in ipairs(self.driven) do
		self:Drive(entry)
	end
	self:Note("start", string.format("the convoy of %d cars is in, hostile to teams 1 and 2 (%d, %d)",
		self.tally.spawned or 0, RelationshipTable:GetRelationship(self.group, 1),
		RelationshipTable:GetRelationship(self.group, 2)))
end

-- Once a second: the escorts that keep by their leader, and the convoy's cars that left the battle
-- without being destroyed (the runner, once it reached its place or its time ran out). The ways over
-- the ground mesh are measured for one car a frame (the query is dear): the cars due wait in
-- `self.measure`.
function Mission:SV_OnUpdate(dt, active)
	if not active or not self.active then return end
	self:MeasureOne()
	self.sinceSample = self.sinceSample + dt
	if self.sinceSample < 1 then return end
	self.sinceSample = 0
	for id, entry in pairs(self.cars) do
		local car = FindEntity(id)
		if not car or car:IsRemoved() then
			self.cars[id] = nil
			if not entry.destroyed then
				self:Count("left")
				SV_CombatLog(string.format("escort: the %s (car %d) left the battle", entry.name, id))
			end
		elseif entry.caravan and not entry.down and not car:IsDead() then
			local way = NavMesh_GetDistance(car:GetPos(), Vec3(self.dockPoint[1], self.dockTop, self.dockPoint[2]))
			if way and way > self.dockAcross then
				entry.down = true
				self:Count("down")
				self:Note("down", string.format("the %s (car %d) came down off the dock", entry.name, id))
			end
		elseif entry.order and not car:IsDead() then
			if entry.order == "follow" or entry.order == "pursue" then self:Order(entry, car) end
			table.insert(self.measure, id)
		elseif entry.chief and not car:IsDead() then
			table.insert(self.measure, id)
		end
	end
end

-- A driven car: how far it got from where it came in; an escort: how far it keeps from its leader.
function Mission:MeasureOne()
	local id = table.remove(self.measure)
	if not id then return end
	local entry, car = self.cars[id], FindEntity(id)
	if not entry or not car or car:IsRemoved() or car:IsDead() then return end
	if entry.order then
		local way = NavMesh_GetDistance(entry.start, car:GetPos())
		if way and way > 10 then
			self:Count("moved")
			self:Note("moved " .. entry.order, string.format("the %s (car %d) is on its way (%s)", entry.name, id, entry.order))
		end
	elseif entry.chief then
		local leader = FindEntity(self.leaderId)
		if not leader or leader:IsDead() then return end
		local way = NavMesh_GetDistance(car:GetPos(), leader:GetPos())
		if way and way >= 0 and way <= self.keepDistance then
			self:Count("kept")
			self:Note("kept", string.format("the %s (car %d) keeps by its leader", entry.name, id))
		end
	end
end

function Mission:OnCarDeath(victimId, killerId, victimPlayer, killerPlayer)
	local entry = self.cars[victimId]
	if not entry then return end
	entry.destroyed = true
	self:Count("destroyed")
	SV_CombatLog(string.format("escort: the %s (car %d) destroyed by player %d", entry.name, victimId, killerPlayer))
end
