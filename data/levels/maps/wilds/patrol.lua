-- The patrol on levels/maps/wilds: the players' cars against the raiders of two dens, north and south.
-- The dens are the level's mob fight areas: the rules keep their raiders coming while players are near
-- (the gameplay's "mob_fight_area_logic"). The patrol is an exploration adventure of the players: the
-- script marks it active and tells the players' tutorials it began. While the north den stands, the
-- players' spawn area in front of it is closed; once two raiders are destroyed, or 20 s of play have
-- passed, the north den is closed: it takes no more raiders, those it holds are taken off the field,
-- the area in front of it opens again and the players come back by the den. At 40 s the mission ends: with three
-- raiders destroyed the players won it, else the raiders did.
--
-- A raider destroyed charges its destroyer's perk (a stack and a value for each raider he destroyed).
--
-- Each den has its totem. At the start both are raised for every player (shown on their HUDs, seen
-- only from 30 m), carry the patrol's adventure, and hits on the north totem go to the south one.
-- Closing the north den brings its totem down and leaves a raider's wrecked body in it; at 30 s the
-- south totem fades from the players' view, and at the end the north totem stands again and the south
-- one is taken away.
--
-- `Mission.tally` counts what the patrol did (the battle run's "mission tally" line); each kind of event
-- writes one line "patrol: ..." to the combat log.

Mission = {
	player_values_num = 1,
	ui_player_values_names = { val0 = "raiders" },

	dens = { "NorthDen", "SouthDen" },
	-- The players' spawn area in front of the north den.
	northRow = { "PlayerAreaDen" },
	closeKills = 2,
	closeSeconds = 20,
	missionSeconds = 40,
	winKills = 3,
	tutorialEvent = "wilds_patrol_started",

	activeTime = 0,
	active = false,
	northClosed = false,
	finished = false,
	destroyed = 0,
	playerRaiders = {},
	totems = { "NorthDenTotem", "SouthDenTotem" },
	fadeSeconds = 30,
	faded = false,
	seen = {},
	tally = {},
}

function Mission:Count(kind, n)
	self.tally[kind] = (self.tally[kind] or 0) + (n or 1)
end

function Mission:Note(kind, text)
	if self.seen[kind] then return end
	self.seen[kind] = true
	SV_CombatLog("patrol: " .. text)
end

-- The spawn areas in front of the north den closed (true) or open again (false); the number found.
function Mission:NorthRow(closed)
	local n = 0
	for _, name in ipairs(self.northRow) do
		local spot = FindEntityByName(name)
		if spot then
			Gameplay:DisableRespawnSpot(spot, closed)
			n = n + 1
		end
	end
	return n
end

function Mission:Totem(i)
	return FindEntityByName(self.totems[i])
end

function Mission:RaiseTotems()
	local players = GetAllPlayersInfo() or {}
	for i = 1, #self.totems do
		local totem = self:Totem(i)
		if totem then
			totem:FullActivate(true)
			totem:SetStealthParams(30, 60)
			totem:SetAdventureData({ type = "story", id = i, def = "YardScouting", quest_title = "wilds_patrol_title",
				require = { level = 0 }, reward = { exp = 10 } })
			for _, info in ipairs(players) do
				totem:ShowInHudForPlayer(info.playerId, true)
			end
			self:Count("totems")
		end
	end
	local north, south = self:Totem(1), self:Totem(2)
	self.northTotemId = north and north:GetId()
	if north and south then
		north:SetRedirectDamage(south)
		self:Count("linked")
	end
end

function Mission:OnEntityDeath(victimId, killerId, killerPlayer)
	if self.northTotemId and victimId == self.northTotemId then
		self:Count("totemDown")
		self:Note("totemDown", "the north den's totem is down")
	end
end

function Mission:SV_OnStartActiveGame()
	self.active = true
	self.activeTime = 0
	Gameplay:SetExplorationAdventureActive(true)
	Gameplay:SendTutorialUserEvent(self.tutorialEvent)
	self:Count("adventure")
	for _, name in ipairs(self.dens) do
		local den = FindEntityByName(name)
		if den then
			local inner, outer = den:GetInnerArea(), den:GetOuterArea()
			if inner and outer then self:Count("dens") end
			self:Note("den" .. name, string.format("den '%s' of %s raiders, zones '%s' and '%s'", name, den:GetMobDefName(),
				inner and inner:GetName() or "-", outer and outer:GetName() or "-"))
		end
	end
	self:RaiseTotems()
	local closed = self:NorthRow(true)
	self:Count("rowClosed", closed)
	self:Note("start", string.format("the patrol sets out; %d spawn areas in front of the north den closed while it stands", closed))
end

-- The player's car, or nil.
function Mission:PlayerCar(player)
	for _, info in ipairs(GetAllPlayersInfo() or {}) do
		if info.playerId == player and info.entityId >= 0 then return FindEntity(info.entityId) end
	end
	return nil
end

function Mission:SV_OnMobCarSpawned(carId, def)
	if not self.active then return end
	self:Count("raiders")
	-- A den's raider comes out by itself: no car deployed it.
	local car = FindEntity(carId)
	if car and not IsDeployedEntity(car) then self:Count("undeployed") end
	self:Note("raider", string.format("a raider of '%s' comes out of its den", def))
end

function Mission:OnCarDeath(victimId, killerId, victimPlayer, killerPlayer)
	if not self.active or self.finished or victimPlayer >= 0 then return end
	if killerPlayer < 0 then
		self:Count("infighting")
		self:Note("infighting", "a raider destroyed by another band")
		return
	end
	self.destroyed = self.destroyed + 1
	local mine = (self.playerRaiders[killerPlayer] or 0) + 1
	self.playerRaiders[killerPlayer] = mine
	Gameplay:Script_SetPlayerValue(killerPlayer, 0, mine)
	self:Count("destroyed")
	-- Each raider destroyed charges the destroyer's perk: a stack and a value for each of his raiders.
	local car = self:PlayerCar(killerPlayer)
	if car then
		SV_SetPerkStack(car, mine)
		SV_SetPerkValue(car, mine)
		self:Count("charged")
	end
	self:Note("destroyed", string.format("player %d destroyed a raider (%d in all)", killerPlayer, self.destroyed))
end

-- The north den takes no more raiders and its raiders leave the field; the players come back by it.
function Mission:CloseNorth()
	self.northClosed = true
	local den = FindEntityByName(self.dens[1])
	if not den then return end
	local before = Gameplay:Script_CountAliveMobs()
	den:SetDisabled(true)
	den:RemoveMobs()
	self:Count("closed")
	local opened = self:NorthRow(false)
	self:Count("rowOpened", opened)
	Gameplay:SetPlayerRespawnAnchor(den)
	self:Count("anchor")
	local totem = self:Totem(1)
	if totem then
		totem:SetRedirectDamage(nil)
		totem:Suicide()
	end
	-- A raider's body is left behind in the den, a wreck of the den's last raiders.
	local wreck = SV_SpawnCarWithSockets({ cabin = "OutpostRaiderBody" }, "DenWreck", den:GetPos())
	if wreck then
		self:Count("wreck")
		self:Note("wreck", string.format("a wreck '%s' left in the north den", wreck:GetName()))
	end
	self:Note("closed", string.format("the north den closed after %.1f s with %d raiders destroyed (%d alive before)",
		self.activeTime, self.destroyed, before))
end

-- The south totem leaves the players' view: the even players see it fade, the odd ones lose it at once.
function Mission:FadeSouthTotem()
	self.faded = true
	local totem = self:Totem(2)
	if not totem then return end
	for _, info in ipairs(GetAllPlayersInfo() or {}) do
		if info.playerId % 2 == 0 then
			totem:HideWithFadeForPlayer(info.playerId)
		else
			totem:SetHiddenForPlayer(info.playerId, true)
		end
		totem:ShowInHudForPlayer(info.playerId, false)
	end
	self:Count("faded")
end

-- The north totem stands again for the next patrol; the south one is taken away.
function Mission:EndTotems()
	local north, south = self:Totem(1), self:Totem(2)
	if north then
		north:Revive()
		if not north:IsDead() and north:GetHealth() > 0 then self:Count("revived") end
	end
	if south then
		south:RemoveWithFade()
		self:Count("removed")
	end
	self:Note("totems", string.format("the north totem stands again (health %.0f)", north and north:GetHealth() or 0))
end

function Mission:SV_OnUpdate(dt, active)
	if not active or not self.active or self.finished then return end
	self.activeTime = self.activeTime + dt
	if not self.northClosed and (self.destroyed >= self.closeKills or self.activeTime >= self.closeSeconds) then
		self:CloseNorth()
	end
	if self.northClosed and not self.seen["cleared"] then
		-- The removed raiders are gone once the frame that removed them has passed.
		local alive = Gameplay:Script_CountAliveMobs()
		self:Count("cleared")
		self:Note("cleared", string.format("%d raiders left on the field after the north den closed", alive))
	end
	if not self.faded and self.activeTime >= self.fadeSeconds then self:FadeSouthTotem() end
	if self.activeTime >= self.missionSeconds then
		self:EndTotems()
		self.finished = true
		local won = self.destroyed >= self.winKills
		Gameplay:FinishPveMission(won and 1 or 2)
		self:Count(won and "won" or "lost")
		self:Count("ends")
		self:Note("end", string.format("the patrol ends after %.1f s: %d raiders destroyed, %s", self.activeTime,
			self.destroyed, won and "the players won" or "the raiders held"))
	end
end

function Mission:SV_OnCleanupGameplay()
	self.active = false
end
