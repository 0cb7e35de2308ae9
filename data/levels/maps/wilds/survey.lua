-- The survey on levels/maps/wilds: the players' cars against the dens' raiders, watched by the
-- survey's crew. Each raider that comes out of its den is set on the nearest player car and told to open
-- fire with its first weapon group. Every 2 s the crew looks over the players' cars: the auras on them
-- and those they hold, the heat of their armour (a car that destroyed a raider runs hot: its level rises
-- by 0.2), and marks where each car stands on the screen (a process without a camera has no mark). At
-- 40 s the survey ends; the players won it when they destroyed a raider.
--
-- `Mission.tally` counts what the survey did (the battle run's "mission tally" line); each kind of event
-- writes one line "survey: ..." to the combat log.

Mission = {
	player_values_num = 1,
	ui_player_values_names = { val0 = "raiders" },

	lookSeconds = 2,
	missionSeconds = 40,
	-- The spells whose auras the crew looks for on a car.
	spells = { "RepairPulse", "StunField" },

	active = false,
	finished = false,
	activeTime = 0,
	nextLook = 0,
	destroyed = 0,
	hot = {},
	seen = {},
	tally = {},
}

function Mission:Count(kind, n)
	self.tally[kind] = (self.tally[kind] or 0) + (n or 1)
end

function Mission:Note(kind, text)
	if self.seen[kind] then return end
	self.seen[kind] = true
	SV_CombatLog("survey: " .. text)
end

function Mission:PlayerCars()
	local cars = {}
	for _, info in ipairs(GetAllPlayersInfo() or {}) do
		if info.entityId >= 0 then
			local car = FindEntity(info.entityId)
			if car then cars[#cars + 1] = { player = info.playerId, car = car } end
		end
	end
	return cars
end

function Mission:SV_OnStartActiveGame()
	self.active = true
	self.activeTime = 0
	self.nextLook = self.lookSeconds
	-- The armour cools back to none; it holds between frost and full heat.
	local cars = {}
	for _, entry in ipairs(self:PlayerCars()) do cars[#cars + 1] = entry.car end
	SetCalcinationParams(cars, 0, -1, 1)
	self:Count("tempered", #cars)
	self:Note("start", string.format("the survey sets out with %d cars", #cars))
end

function Mission:SV_OnMobCarSpawned(carId, def)
	if not self.active or self.finished then return end
	local raider = FindEntity(carId)
	if not raider then return end
	local best, bestDistance = nil, nil
	local at = raider:GetPos()
	for _, entry in ipairs(self:PlayerCars()) do
		local d = NavMesh_GetDistance(at, entry.car:GetPos())
		if d and d >= 0 and (not bestDistance or d < bestDistance) then best, bestDistance = entry.car, d end
	end
	if not best then return end
	-- The rules name the raider's den's kind on the car itself.
	if raider:GetMobDefName() == def then self:Count("raiderKinds") end
	raider:Ai_ForceEnemy(best)
	raider:Ai_AddToAggroList(best)
	raider:Ai_ForceWantFire(true, 1)
	self:Count("raidersSet")
	self:Note("raider", string.format("a raider of '%s' set on the car %.0f m away", def, bestDistance))
end

function Mission:OnCarDeath(victimId, killerId, victimPlayer, killerPlayer)
	if not self.active or self.finished or victimPlayer >= 0 or killerPlayer < 0 then return end
	self.destroyed = self.destroyed + 1
	self.hot[killerPlayer] = true
	Gameplay:Script_SetPlayerValue(killerPlayer, 0, (self.hot[killerPlayer] and 1 or 0))
	self:Count("destroyed")
end

-- The auras on the car and those it holds, and the named spells' auras among them.
function Mission:LookAtAuras(car)
	local applied, held = GetAppliedAuras(car), GetHoldAuras(car)
	self:Count("auraLists")
	self:Count("parts", #car:GetPartsArray())
	self:Count("auras", #applied + #held)
	for _, spell in ipairs(self.spells) do
		if GetAppliedAuraBySpellName(car, spell) or GetHoldAuraBySpellName(car, spell) then self:Count("spellAuras") end
	end
end

-- A car that destroyed a raider runs hot; the heat and frost of every car are read back.
function Mission:LookAtHeat(player, car)
	if self.hot[player] then
		local before = GetCalcination(car)
		IncCalcination({ car }, 20)
		if GetCalcination(car) > before then self:Count("heated") end
		self.hot[player] = nil
	end
	local heat, frost = GetCalcination(car), GetDecalcination(car)
	if heat >= 0 and frost >= 0 then self:Count("heatRead") end
end

-- Where the car stands on the screen; a process without a camera has no answer.
function Mission:LookAtScreen(car)
	local width, height = GetCanvasWidth(), GetCanvasHeight()
	local x = ProjectPointToScreen(car:GetPos())
	-- Clamped to the cursor's point: the mark the crew puts under the cursor.
	local cursor = GetMouseCursorPos()
	local cx = ProjectPointToScreenClamped(car:GetPos(), cursor, cursor)
	if x or cx then self:Count("onScreen") end
	if GetCameraMouseDir() then self:Count("mouseRay") end
	if IsCursorHidden() then self:Count("cursorHidden") end
	self:Count("screenLooks")
	self:Note("screen", string.format("the crew's canvas is %.0f x %.0f", width, height))
end

function Mission:Look()
	local cars = self:PlayerCars()
	for _, entry in ipairs(cars) do
		self:LookAtAuras(entry.car)
		self:LookAtHeat(entry.player, entry.car)
		self:LookAtScreen(entry.car)
	end
	self:Count("looks")
end

function Mission:SV_OnUpdate(dt, active)
	if not active or not self.active or self.finished then return end
	self.activeTime = self.activeTime + dt
	if self.activeTime >= self.nextLook then
		self.nextLook = self.nextLook + self.lookSeconds
		self:Look()
	end
	if self.activeTime >= self.missionSeconds then
		self.finished = true
		local won = self.destroyed >= 1
		Gameplay:FinishPveMission(won and 1 or 2)
		self:Count("ends")
		self:Note("end", string.format("the survey ends after %.1f s: %d raiders destroyed", self.activeTime, self.destroyed))
	end
end

function Mission:SV_OnCleanupGameplay()
	self.active = false
end
