-- The survey on levels/maps/wilds: the players' cars against the dens' raiders, watched by the
-- survey's crew. Each raider that comes out of its den is set on the nearest player car and told to open
-- fire with its first weapon group. Every 2 s the crew looks over the players' cars: the auras on them
-- and those they hold, the heat of their armour (a car that destroyed a raider runs hot: its level rises
-- by 0.2), and marks where each car stands on the screen (a process without a camera has no mark). At
-- 40 s the survey ends; the players won it when they destroyed a raider.
--
-- The crew's stores: every car sets out with two rations and 20 gasoline; each look it eats a ration
-- and burns 3 gasoline (its HUD counts down to the next), and an empty car is handed a fresh ration.
-- The crew reads each car's name, mass, ammunition and what it owns and tops its parts' ammunition up; a car that destroyed a raider sounds
-- its horn and the crew casts a repair pulse from it. It measures the dens' zones (their corners,
-- lengths and areas) and counts the cars inside the north den's outer zone, reinforces the dens' totems
-- and watches them, charts the tiles ahead of each raider and the air at its spot, and blacks out each
-- player's screen for a moment at the first look. Each player's client plays the crew's briefing when
-- his car first comes in. The totems are marked on the players' HUDs; each look the crew picks every car
-- a regroup point in the den's player area, sights along each car's heading for the totems and finds
-- each car again by its network id. At the end the south totem goes quiet, is taken down and its mark with it, the marks are
-- cleared and the crew's report goes to the combat log.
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
	setting = {},

	-- The stores.
	ration = "SurveyRation",
	fuel = "Gasoline",
	faded = false,
	zones = { "NorthDenInner", "NorthDenOuter", "SouthDenInner", "SouthDenOuter" },
	totems = { "NorthDenTotem", "SouthDenTotem" },
	marks = {},
	briefed = {},
	team = 1,
	noMark = 4294967295,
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

-- ---- the briefing ----
-- Each player's client plays the crew's briefing (cinematics/survey_briefing.xml) when his car first
-- comes in; the rules tell the mission when the server let him go. Bots have no client to play it.
function Mission:OnPrecache()
	PrecacheCinematic("survey_briefing")
end

function Mission:SV_OnPlayerCarSpawned(player, carId)
	if self.briefed[player] then return end
	self.briefed[player] = true
	SV_PlayCinematic({ player }, "survey_briefing")
	self:Count("briefings")
end

function Mission:SV_OnCinematicStop(player, name)
	self:Count("briefed")
	self:Note("briefed", string.format("player %d's briefing '%s' ended", player, tostring(name)))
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
	for _, entry in ipairs(self:PlayerCars()) do self:Stock(entry.player) end
	self:ReadDefinitions()
	self:ReinforceTotems()
	self:MeasureZones()
	self:MarkTotems()
end

-- ---- the marks on the HUDs ----
function Mission:MarkTotems()
	for _, name in ipairs(self.totems) do
		local totem = FindEntityByName(name)
		local id = totem and SV_CustomHudMarkerSetAtPos(totem:GetPos(), "Attention", self.team, false)
		if id and id ~= self.noMark then
			self.marks[name] = id
			self:Count("totemMarks")
		end
	end
end

-- ---- the regroup points, sight lines and the cars by their network ids ----
function Mission:Scout(cars)
	local area = FindEntityByName("PlayerAreaDen")
	for _, entry in ipairs(cars) do
		if area and SpawnSpot_FindRandomPos(entry.car, area) then self:Count("regroupPoints") end
		for _, name in ipairs(self.totems) do
			local totem = FindEntityByName(name)
			if totem then
				local hit = IsRayIntersectEntity(entry.car:GetPos(), entry.car:GetDir(), 80, totem:GetId())
				self:Count("sightLines")
				if hit then self:Count("totemSighted") end
			end
		end
		local netId = entry.car:GetNetworkId()
		if netId and FindNetworkEntity(netId) == entry.car then self:Count("netFound") end
	end
end

-- ---- the stores ----
function Mission:Stock(player)
	for _ = 1, 2 do
		if SV_AddItemToPlayerInventory(player, self.ration) then self:Count("rationsGiven") end
	end
	if SV_ChangePlayerResources(player, self.fuel, 20) then self:Count("fuelled") end
end

-- Each look a car eats a ration and burns fuel; the crew reads the stores back through the player and
-- through the car, and hands an empty car a fresh ration.
function Mission:Supply(player, car)
	local held = (SV_GetPlayerInventory(player) or {})[self.ration] or 0
	if held > 0 then
		SV_RemoveItemFromPlayerInventory(player, self.ration)
		local left = (SV_GetPlayerInventory(player) or {})[self.ration] or 0
		if left < held then self:Count("rationsEaten") end
	elseif SV_AddItemToPlayerInventory(player, self.ration) then
		self:Count("rationsGiven")
	end
	local before = (SV_GetPlayerResources(player) or {})[self.fuel] or 0
	SV_ChangePlayerResources(player, self.fuel, -3)
	local after = (SV_GetPlayerResources(player) or {})[self.fuel] or 0
	if after < before then self:Count("fuelBurnt") end
	if ((car:GetInventory() or {})[self.ration] or 0) > 0 then self:Count("carStores") end
	-- The car's HUD counts down to its next ration.
	car:SetCountdownTimer(self.lookSeconds, self.lookSeconds, false)
	self:Count("countdowns")
	self:Note("stores", string.format("player %d holds %d rations and %d gasoline", player, held, before))
end

-- ---- the definitions the crew's sheets name ----
function Mission:ReadDefinitions()
	local icon = GetHudTypeDefIco("arena_car")
	if icon and icon ~= "" then self:Count("hudIcons") end
	local badge = GetAvatarDefUiIcon("SurveyCrew")
	if badge and badge ~= "" then self:Count("crewBadges") end
	local exp = GetFactionLevelRequiredExperience("Base", 1)
	if exp and exp > 0 then self:Count("factionLevels") end
	self:Note("sheets", string.format("the sheets: icon '%s', badge '%s', %s experience a level", tostring(icon),
		tostring(badge), tostring(exp)))
end

-- ---- the dens' zones ----
function Mission:MeasureZones()
	for _, name in ipairs(self.zones) do
		local zone = FindEntityByName(name)
		if zone then
			local corners, length, size = zone:GetNum(), zone:GetFullLength(), zone:AreaGetSize()
			if corners and corners > 0 and length and length > 0 and size and size > 0 then self:Count("zones") end
			local first, heading = zone:GetWayPoint(0), zone:GetWayPointDir(0)
			local middle = zone:GetPointAlong(0.5)
			if first and heading and middle and zone:GetPointDistAlong(middle) then self:Count("zonePoints") end
			local inside = zone:AreaGetRandomPoint()
			if inside and zone:AreaIsPointInside(inside) then self:Count("zoneSamples") end
			self:Note("zone" .. name, string.format("zone %s: %d corners, %.0f m round, %.0f m2", name, corners or 0,
				length or 0, size or 0))
		end
	end
end

function Mission:CarsInDen(cars)
	local zone = FindEntityByName("NorthDenOuter")
	if not zone then return end
	local n = 0
	for _, entry in ipairs(cars) do
		if zone:AreaIsPointInside(entry.car:GetPos()) then n = n + 1 end
	end
	self:Count("denLooks")
	self:Count("carsInDen", n)
end

-- ---- the dens' totems ----
function Mission:ReinforceTotems()
	for _, name in ipairs(self.totems) do
		local totem = FindEntityByName(name)
		if totem then
			local before = totem:GetMaxHealth()
			totem:SetMaxHealth(before * 2)
			if totem:GetMaxHealth() > before then self:Count("totemsReinforced") end
		end
	end
end

function Mission:WatchTotems(cars)
	for _, name in ipairs(self.totems) do
		local totem = FindEntityByName(name)
		if totem then
			if not totem:IsInStealth() then self:Count("totemsSeen") end
			if totem:GetOwnerEntity() == nil then self:Count("totemsUnowned") end
			self:Count("totemParts", #(totem:GetChildrenArray() or {}))
			for _, entry in ipairs(cars) do
				if totem:IsInTouchList(entry.car) then self:Count("totemTouches") end
			end
		end
	end
end

function Mission:TakeDownTotem()
	local totem = FindEntityByName("SouthDenTotem")
	if not totem then return end
	totem:StopAllSounds()
	totem:EnableAiThink(false)
	totem:Despawn()
	self:Count("totemsDown")
	if self.marks.SouthDenTotem then
		SV_CustomHudMarkerRemoveById(self.marks.SouthDenTotem, self.team)
		self.marks.SouthDenTotem = nil
		self:Count("marksRemoved")
	end
	SV_CustomHudMarkerRemoveAll(self.team)
	self.marks = {}
	self:Count("marksCleared")
	SV_LogMessage(string.format("survey report: %d raiders destroyed, %d rations eaten, %d cars seen in the north den",
		self.destroyed, self.tally.rationsEaten or 0, self.tally.carsInDen or 0))
	self:Count("reports")
end

-- ---- the cars ----
function Mission:LookAtCar(player, car)
	local name, design = car:GetCarUiName(), car:GetCarDesignName()
	if (name and name ~= "") or (design and design ~= "") then self:Count("named") end
	local mass = car:GetCarMassParamArray()
	if mass and mass.tonnage and mass.tonnage >= 0 then self:Count("massRead") end
	local bullets = car:GetCarAmmo("bullet") or 0
	car:AddCarAmmo("bullet", 10)
	if (car:GetCarAmmo("bullet") or 0) > bullets then self:Count("ammoAdded") end
	car:RefillCarPartsAmmo(0.25)
	self:Count("refills")
	self:Count("owned", #(car:GetOwnedEntities() or {}))
	self:Note("car", string.format("player %d drives '%s' (%s)", player, tostring(design), tostring(name)))
end

-- The horn and the good-work sign of a car that destroyed a raider, and the crew's repair pulse cast
-- from it over its allies around.
function Mission:Cheer(car)
	car:ForceHorn(0.5)
	car:ShowQuickMsgIcon("HUD_QUICK_MSG_GOOD_WORK")
	self:Count("horns")
	SV_SpellCast("RepairPulse", car, -1, car:GetPos())
	self:Count("pulses")
end

-- ---- the raiders' ground ----
function Mission:ChartAhead(raider)
	local at = raider:GetPos()
	local tiles = NavMesh_FindTilesCentersOnArc({ pos = at, dir = raider:GetDir(), radius = 30, angle = 90 }) or {}
	self:Count("charts")
	self:Count("tiles", #tiles)
	-- The air over the den: whether the raider's spot lies in the flying mesh, and its nearest point.
	if NavMesh3d_IsPosOnNavMesh(at) ~= nil then self:Count("airAsked") end
	if NavMesh3d_FindNearestPoint(at, 40) then self:Count("airPoints") end
	if NavMesh3d_IsBuildRunning() == false then self:Count("airReady") end
end

-- ---- the screens ----
function Mission:BlackOut(cars)
	for _, entry in ipairs(cars) do
		local sequence = ScreenFade({ playerIdx = entry.player, color = "0 0 0 255", fadeTime = 0.3, hideTime = 0.4 })
		if sequence and sequence > 0 then self:Count("fades") end
	end
end

function Mission:SV_OnScreenFadeOut(player, sequence)
	self:Count("fadesShown")
	self:Note("fade", string.format("player %d's screen went black (fade %d)", player, sequence))
end

-- A raider that came in is set on the player's car nearest it over the ground mesh. The ways are
-- measured one a frame (the query is dear, and raiders come in several at once): each raider waits in
-- `self.setting` with the cars still to measure.
function Mission:SV_OnMobCarSpawned(carId, def)
	if not self.active or self.finished then return end
	if not FindEntity(carId) then return end
	table.insert(self.setting, { id = carId, def = def, cars = self:PlayerCars(), next = 1 })
end

function Mission:SetRaiders()
	local job = self.setting[1]
	if not job then return end
	local raider = FindEntity(job.id)
	local entry = job.cars[job.next]
	if raider and entry then
		local d = NavMesh_GetDistance(raider:GetPos(), entry.car:GetPos())
		if d and d >= 0 and (not job.bestDistance or d < job.bestDistance) then job.best, job.bestDistance = entry.car, d end
		job.next = job.next + 1
		if job.cars[job.next] then return end
	end
	table.remove(self.setting, 1)
	local best = job.best
	if not raider or not best or raider:IsDead() or best:IsDead() then return end
	-- The rules name the raider's den's kind on the car itself.
	if raider:GetMobDefName() == job.def then self:Count("raiderKinds") end
	raider:Ai_ForceEnemy(best)
	raider:Ai_AddToAggroList(best)
	raider:Ai_ForceWantFire(true, 1)
	self:ChartAhead(raider)
	self:Count("raidersSet")
	self:Note("raider", string.format("a raider of '%s' set on the car %.0f m away", job.def, job.bestDistance))
end

function Mission:OnCarDeath(victimId, killerId, victimPlayer, killerPlayer)
	if not self.active or self.finished or victimPlayer >= 0 or killerPlayer < 0 then return end
	self.destroyed = self.destroyed + 1
	self.hot[killerPlayer] = true
	local killer = FindEntity(killerId)
	if killer then self:Cheer(killer) end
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
		self:Supply(entry.player, entry.car)
		self:LookAtCar(entry.player, entry.car)
	end
	self:CarsInDen(cars)
	self:WatchTotems(cars)
	self:Scout(cars)
	if not self.faded then
		self.faded = true
		self:BlackOut(cars)
	end
	self:Count("looks")
end

function Mission:SV_OnUpdate(dt, active)
	if not active or not self.active or self.finished then return end
	self:SetRaiders()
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
		self:TakeDownTotem()
		self:Note("end", string.format("the survey ends after %.1f s: %d raiders destroyed", self.activeTime, self.destroyed))
	end
end

function Mission:SV_OnCleanupGameplay()
	self.active = false
end
