-- The characters of the night scene: the family posing at their dummies, with new poses on every
-- camera change, the parents walking through the doors and the children running.

-- The surface net (read only when the controller builds one).
LoadSurface = false
SaveSurface = false
UnitSurface = "Unit_walk01"
WidthCells = 200
HeightCells = 300

-- Posing units: group, name, animations, probabilities (nil: one looped pose), dummies, rope.
StaticUnitsTable = {
	{1, "Son_sit", {{"Sit", 0, 200}}, nil, {"Dummy_Son_sit01"}},
	{2, "Son_stand", {{"Stand1", 0, 150}, {"Stand2", 151, 300}, {"Stand3", 301, 400}}, {0.8, 0.1, 0.1}, {"Dummy_Son_stand01"}},
	{3, "Son_swing", {{"Swing", 0, 60}}, nil, {"Dummy_Rope01"}, true},
	{9, "Son_fear", {{"Fear1", 0, 100}, {"Fear2", 101, 250}, {"Fear3", 251, 350}}, {0.4, 0.3, 0.3},
		{"Dummy_Son_fear01", "Dummy_Son_fear02", "Dummy_Son_fear03"}},
	{18, "Son_photo", {{"Photo1", 0, 200}, {"Photo2", 201, 370}, {"Photo3", 371, 500}}, {0.4, 0.3, 0.3}, {"Dummy_Son_photo01"}},
	{4, "Daughter_sit", {{"Sit", 0, 200}}, nil, {"Dummy_Daughter_sit01"}},
	{5, "Daughter_stand", {{"Stand1", 0, 150}, {"Stand2", 151, 350}, {"Stand3", 351, 410}}, {0.8, 0.1, 0.1},
		{"Dummy_Daughter_stand01"}},
	{6, "Daughter_swing", {{"Swing", 0, 60}}, nil, {"Dummy_Rope01"}, true},
	{10, "Daughter_fear", {{"Fear1", 0, 100}, {"Fear2", 101, 160}, {"Fear3", 161, 300}}, {0.3, 0.4, 0.3},
		{"Dummy_Daughter_fear01", "Dummy_Daughter_fear02"}},
	{19, "Daughter_photo", {{"Photo1", 0, 200}, {"Photo2", 201, 370}, {"Photo3", 371, 500}}, {0.4, 0.3, 0.3},
		{"Dummy_Daughter_photo01"}},
	{7, "Father_sit", {{"Sit", 0, 200}}, nil, {"Dummy_Father_sit01"}},
	{8, "Father_stand", {{"Stand1", 0, 150}, {"Stand2", 151, 350}, {"Stand3", 351, 450}}, {0.8, 0.1, 0.1},
		{"Dummy_Father_stand01", "Dummy_Father_stand02", "Dummy_Father_stand03", "Dummy_Father_stand04",
		 "Dummy_Father_stand05", "Dummy_Father_stand06"}},
	{13, "Father_fear", {{"Fear1", 0, 220}, {"Fear2", 221, 300}}, {0.9, 0.1}, {"Dummy_Father_fear01"}},
	{16, "Father_photo", {{"Photo1", 0, 250}, {"Photo2", 251, 450}, {"Photo3", 451, 580}}, {0.6, 0.3, 0.1},
		{"Dummy_Father_photo01"}},
	{11, "Mother_sit", {{"Sit", 0, 200}}, nil, {"Dummy_Mother_sit01"}},
	{12, "Mother_stand", {{"Stand1", 0, 150}, {"Stand2", 151, 300}, {"Stand3", 301, 430}}, {0.8, 0.1, 0.1},
		{"Dummy_Mother_stand01", "Dummy_Mother_stand02", "Dummy_Mother_stand03", "Dummy_Mother_stand04"}},
	{14, "Mother_fear", {{"Fear1", 0, 220}, {"Fear2", 221, 300}}, {0.9, 0.1}, {"Dummy_Mother_fear01"}},
	{17, "Mother_photo", {{"Photo1", 0, 200}, {"Photo2", 201, 370}, {"Photo3", 371, 500}}, {0.4, 0.3, 0.3},
		{"Dummy_Mother_photo01"}},
	{15, "Dog_stand", {{"Dog_Stand1", 0, 160}, {"Dog_Stand2", 161, 260}, {"Dog_Stand3", 261, 400}, {"Dog_Stand4", 401, 470}},
		{0.5, 0.2, 0.1, 0.2}, {"Dummy_Dog_stand01"}},
	{20, "Dog_photo", {{"Photo1", 0, 140}, {"Photo2", 141, 310}, {"Photo3", 311, 430}}, {0.7, 0.2, 0.1}, {"Dummy_Dog_photo01"}},
}

StaticUnitGroups = {
	Son = {1, 2, 3, 9, 18},
	Daughter = {4, 5, 6, 10, 19},
	Father = {7, 8, 13, 16},
	Mother = {11, 12, 14, 17},
	Dog = {15, 20},
}
People = {"Father", "Mother", "Son", "Daughter", "Dog"}

StaticGroups = {}
StaticUnits = {}
UseStaticUnits = {}
DenyUseStaticUnits = {}

-- Walking: the path's dummies, units, doors, own animation and waiting times in seconds.
WalkingPathInfos = {
	{name = "Run01", pattern = "Dummy_run.*", units = {"Son_run", "Daughter_run"}, from = "Run01_start",
	 to = "Run01_end", animation = {"Run", 0, 20}, waitMin = 60, waitMax = 120, shortMin = 1, shortMax = 2,
	 several = true},
	{name = "Walk01", pattern = "Dummy_walk01_.*", units = {"Father_walk", "Mother_walk"}, from = "Door01",
	 to = "Door02", waitMin = 120, waitMax = 240},
	{name = "Walk02", pattern = "Dummy_walk02_.*", units = {"Father_walk", "Mother_walk"}, from = "Door01",
	 to = "Walk02_end", sharesWith = "Walk01"},
}
Doors = {"Run01_start", "Run01_end", "Door01", "Door02", "Walk01_end", "Walk02_end"}
DoorObjects = {}
WalkingUnits = {}
WalkingUnitsByName = {}
WalkUnitCounts = {}

function lua_Proxy:Init()
	MainScene = self:GetScene()
end

function lua_Proxy:Render()
end

function UnitManager:Init()
	UnitAIFunction = "TestAI"
	self:InitStaticUnits()
	self:InitDoors()
	self:InitWalkUnits()
	self:SetBoundingBoxScale(1.2)
end

function UnitManager:Destroy()
end

-- The scene object, or nil with a log line when the pack lacks it.
function FindSceneObject(name, geometry)
	if not MainScene:HasObject(name) then
		_ToLog("Units: no object " .. name .. " in the scene, left out. ")
		return nil
	end
	if geometry then
		return MainScene:GetGeomObject(name)
	end
	return MainScene:GetObject(name)
end

-- A unit's skinned mesh is drawn hardware-skinned with the skinning effect, without ambient.
function PrepareUnitMesh(meshName)
	local mesh = UnitScene:GetGeomObject(meshName)
	if mesh == nil then
		return
	end
	mesh:SetEnableHardwareSkinning(true)
	mesh:EnableAmbient(false, true)
	for i = 0, mesh:GetNumMeshes() - 1 do
		local material = mesh:GetMesh(i):GetMaterial()
		if material ~= nil then
			material:SetEffectNameTemplate("DiffuseSkin")
		end
	end
end

function SetUnitVisible(unit, visible)
	unit.isVisible = visible
	unit:SetVisible(visible)
end

-- Posing units ------------------------------------------------------------------------------

RopeUsers = 0

-- A rider placed at the rope: the swinging rope shows, and it and the rider start their swing
-- together, so that the rider's hands stay on the rope's end. The rider's own swing has run since
-- its unit was made, and a rider that comes while the rope still swings for the one leaving
-- would start out of step with it: both start again at every rider's coming.
function RopeOn(unit)
	if RopeUsers <= 0 and Rope01 ~= nil then
		Rope01:SetVisible(true)
		if Rope02 ~= nil then
			Rope02:SetVisible(false)
		end
	end
	if Rope01 ~= nil then
		Rope01:StartAnimation("Swing", -1, true, false)
	end
	if unit ~= nil then
		unit:StartUnblockedAnimation("Swing", -1, true, true)
	end
	RopeUsers = RopeUsers + 1
end

function RopeOff()
	RopeUsers = RopeUsers - 1
	if RopeUsers <= 0 and Rope01 ~= nil then
		Rope01:SetVisible(false)
		if Rope02 ~= nil then
			Rope02:SetVisible(true)
		end
	end
end

function UnitManager:InitStaticUnits()
	Rope01 = FindSceneObject("Rope01", true)
	if Rope01 ~= nil then
		Rope01:AddAnimation("Swing", 0, 60)
		Rope01:SetVisible(false)
	end
	Rope02 = FindSceneObject("Rope02", true)
	if Rope02 ~= nil then
		Rope02:SetVisible(true)
	end
	for _, row in ipairs(StaticUnitsTable) do
		local group, name, animations, probs, dummies, rope = row[1], row[2], row[3], row[4], row[5], row[6]
		local ai = "StaticAI"
		if probs ~= nil then
			ai = "StaticMultiAnimAI"
		end
		StaticGroups[group] = StaticGroups[group] or {name = name, units = {}, dummies = {}}
		self:AddStaticUnit(name, group, animations, probs, ai)
		for _, dummy in ipairs(dummies) do
			if rope then
				self:AddStaticDummy(dummy, group, animations, RopeOn, RopeOff)
			else
				self:AddStaticDummy(dummy, group, animations)
			end
		end
	end
end

function UnitManager:AddStaticUnit(name, group, animations, probs, ai)
	ai = ai or "StaticAI"
	local count = StaticUnits[name] or 0
	local unit
	local suffix = ""
	if count == 0 then
		unit = self:AddUnit("Dummy_" .. name, name, "_" .. name, ai)
	else
		suffix = count
		if self:Clone("_" .. name, suffix, ai) then
			unit = self:GetUnit("_" .. name .. suffix)
		end
	end
	if unit == nil then
		_ToLog("Units: unit " .. name .. " could not be made, left out. ")
		return nil
	end
	StaticUnits[name] = count + 1
	unit:ForceSetPosition(-1000000, -1000000, 0)
	unit:SetUsageFrustumCulling(false)
	unit:SetVariable("OrigName", name)
	PrepareUnitMesh(unit:GetGeomObjectName())
	unit.animations = {}
	for _, animation in ipairs(animations) do
		unit:AddSkeletalAnimation(animation[1], name .. "_root" .. suffix, unit:GetGeomObjectName(), animation[2], animation[3])
		table.insert(unit.animations, animation[1])
	end
	unit.probs = probs
	-- Hidden once its skeleton is bound (binding shows the mesh).
	SetUnitVisible(unit, false)
	table.insert(StaticGroups[group].units, unit)
	return unit
end

function UnitManager:AddStaticDummy(dummyName, group, animation, onFunction, offFunction)
	if not MainScene:HasObject(dummyName) then
		_ToLog("Units: no dummy " .. dummyName .. " in the scene, left out. ")
		return
	end
	local dummy = MainScene:GetObject(dummyName)
	dummy.animation = animation
	dummy.enabled = true
	if onFunction ~= nil and offFunction ~= nil then
		dummy.onFunction = onFunction
		dummy.offFunction = offFunction
	end
	table.insert(StaticGroups[group].dummies, dummy)
end

function Unit:StaticAI()
	self:SetGetPositionFromSurface(false)
	local name = self.animations[math.random(1, #self.animations)]
	self:StartUnblockedAnimation(name, -1, true, true)
	if self.linkedObject ~= nil then
		self.linkedObject:StartAnimation(name, -1, true, true)
	end
	while true do
		self:Wait(1)
	end
end

function Unit:StaticMultiAnimAI()
	self:SetGetPositionFromSurface(false)
	while true do
		local r = math.random()
		local sum = 0
		local name = self.animations[#self.animations]
		for i, p in ipairs(self.probs) do
			sum = sum + p
			if r < sum then
				name = self.animations[i]
				break
			end
		end
		if self.linkedObject ~= nil then
			self.linkedObject:StartAnimation(name, 1, true, true)
		end
		self:StartAnimationWait(name, 1, true, true)
		self:Continue()
	end
end

function SetDummyEnabled(name, enabled)
	for _, group in pairs(StaticGroups) do
		for _, dummy in ipairs(group.dummies) do
			if dummy:GetName() == name then
				dummy.enabled = enabled
			end
		end
	end
end

-- Enables exactly the named dummy among the listed ones.
function EnableOnlyDummy(names, only)
	for _, name in ipairs(names) do
		SetDummyEnabled(name, name == only)
	end
end

function PosesOf(person)
	local poses = {}
	for _, group in ipairs(StaticUnitGroups[person]) do
		table.insert(poses, StaticUnitsTableName(group))
	end
	return poses
end

function StaticUnitsTableName(group)
	for _, row in ipairs(StaticUnitsTable) do
		if row[1] == group then
			return row[2]
		end
	end
end

function SetUseStaticUnits(person, use)
	local candidates = {}
	for _, pose in ipairs(PosesOf(person)) do
		UseStaticUnits[pose] = false
		if not DenyUseStaticUnits[pose] then
			table.insert(candidates, pose)
		end
	end
	if use and #candidates > 0 then
		UseStaticUnits[candidates[math.random(1, #candidates)]] = true
	end
end

-- Only this pose of the person is in use.
function UseOnly(person, pose)
	SetUseStaticUnits(person, false)
	UseStaticUnits[pose] = true
end

function UpdateStaticUnits()
	if UnitMatrixObject == nil and MainScene:HasObject("UnitMatrixObject") then
		UnitMatrixObject = MainScene:GetObject("UnitMatrixObject")
	end
	for _, group in pairs(StaticGroups) do
		if group.current ~= nil then
			SetUnitVisible(group.current, false)
			group.current = nil
		end
		local previous = nil
		for _, unit in ipairs(group.units) do
			local enabled = {}
			for _, dummy in ipairs(group.dummies) do
				if dummy.enabled then
					table.insert(enabled, dummy)
				end
			end
			local taken = nil
			if #enabled == 1 then
				taken = enabled[1]
			elseif #enabled > 1 then
				repeat
					taken = enabled[math.random(1, #enabled)]
				until taken ~= previous
			end
			previous = taken
			local root = MainScene:GetObject(unit:GetRootDummyName())
			if unit.linkedDummy ~= nil then
				unit.linkedDummy:Unlink(root)
				if unit.linkedDummy.offFunction ~= nil then
					unit.linkedDummy.offFunction()
				end
				unit.linkedDummy = nil
			end
			SetUnitVisible(unit, false)
			if taken ~= nil and UseStaticUnits[unit:GetVariable("OrigName")] then
				taken:Link(root)
				if UnitMatrixObject ~= nil then
					root:SetMatrixFromObject(UnitMatrixObject)
				end
				unit.linkedDummy = taken
				SetUnitVisible(unit, true)
				if taken.onFunction ~= nil then
					taken.onFunction(unit)
				end
				group.current = unit
			end
		end
	end
end

function lua_Proxy:CameraChanged()
	for _, person in ipairs(People) do
		SetUseStaticUnits(person, false)
	end
	DenyUseStaticUnits = {}
	local fatherStatic = math.random() < 0.5
	local motherStatic = math.random() < 0.5
	local sonStatic = math.random() < 2 / 3
	local daughterStatic = math.random() < 2 / 3
	DenyUseStaticUnits.Father_fear = true
	DenyUseStaticUnits.Mother_fear = true
	if math.random() < 0.5 then
		DenyUseStaticUnits.Father_photo = true
	end
	if fatherStatic then
		SetUseStaticUnits("Father", true)
	end
	if UseStaticUnits.Father_sit then
		DenyUseStaticUnits.Daughter_sit = true
		DenyUseStaticUnits.Mother_sit = true
	end
	if UseStaticUnits.Father_photo then
		UseStaticUnits.Mother_photo = true
		UseStaticUnits.Son_photo = true
		UseStaticUnits.Daughter_photo = true
		UseStaticUnits.Dog_photo = true
		motherStatic = true
		sonStatic = true
		daughterStatic = true
	else
		DenyUseStaticUnits.Mother_photo = true
		DenyUseStaticUnits.Son_photo = true
		DenyUseStaticUnits.Daughter_photo = true
		DenyUseStaticUnits.Dog_photo = true
		if sonStatic then
			SetUseStaticUnits("Son", true)
		end
		if UseStaticUnits.Son_swing then
			DenyUseStaticUnits.Daughter_swing = true
		end
		SetDummyEnabled("Dummy_Daughter_fear01", true)
		SetDummyEnabled("Dummy_Daughter_fear02", false)
		SetDummyEnabled("Dummy_Mother_fear01", true)
		SetDummyEnabled("Dummy_Mother_stand03", true)
		SetDummyEnabled("Dummy_Mother_stand04", true)
		SetDummyEnabled("Dummy_Mother_stand01", false)
		SetDummyEnabled("Dummy_Mother_stand02", false)
		local sonFear = {"Dummy_Son_fear01", "Dummy_Son_fear02", "Dummy_Son_fear03"}
		local motherStand = {"Dummy_Mother_stand01", "Dummy_Mother_stand02", "Dummy_Mother_stand03", "Dummy_Mother_stand04"}
		local scaresParent = false
		local motherOccupied = false
		if UseStaticUnits.Son_fear then
			local scene = math.random(1, 3)
			if scene == 1 then
				EnableOnlyDummy(sonFear, "Dummy_Son_fear01")
				DenyUseStaticUnits.Daughter_sit = true
				scaresParent = true
			elseif scene == 2 then
				EnableOnlyDummy(sonFear, "Dummy_Son_fear02")
				daughterStatic = true
				UseOnly("Daughter", "Daughter_fear")
				EnableOnlyDummy({"Dummy_Daughter_fear01", "Dummy_Daughter_fear02"}, "Dummy_Daughter_fear02")
			else
				EnableOnlyDummy(sonFear, "Dummy_Son_fear03")
				motherOccupied = true
				motherStatic = true
				UseOnly("Mother", "Mother_stand")
				EnableOnlyDummy(motherStand, "Dummy_Mother_stand02")
			end
		end
		if not UseStaticUnits.Daughter_fear then
			if daughterStatic then
				SetUseStaticUnits("Daughter", true)
			end
			if UseStaticUnits.Daughter_sit then
				DenyUseStaticUnits.Mother_sit = true
			end
			if UseStaticUnits.Daughter_fear then
				scaresParent = true
			end
		end
		if UseStaticUnits.Son_swing or UseStaticUnits.Daughter_swing then
			motherOccupied = true
			motherStatic = true
			UseOnly("Mother", "Mother_stand")
			EnableOnlyDummy(motherStand, "Dummy_Mother_stand01")
		end
		if scaresParent then
			if motherOccupied or math.random() < 0.5 then
				fatherStatic = true
				UseOnly("Father", "Father_fear")
			else
				motherOccupied = true
				motherStatic = true
				UseOnly("Mother", "Mother_fear")
				if UseStaticUnits.Father_sit then
					UseStaticUnits.Father_sit = false
					fatherStatic = false
				end
			end
		end
		if not motherOccupied and motherStatic then
			SetUseStaticUnits("Mother", true)
		end
	end
	if UseStaticUnits.Father_sit or UseStaticUnits.Mother_sit or UseStaticUnits.Daughter_sit then
		UseStaticUnits.Dog_stand = true
	end
	UseStaticUnits.Father_walk = fatherStatic
	UseStaticUnits.Mother_walk = motherStatic
	UseStaticUnits.Son_walk = sonStatic
	UseStaticUnits.Son_run = sonStatic
	UseStaticUnits.Daughter_walk = daughterStatic
	UseStaticUnits.Daughter_run = daughterStatic
	UpdateStaticUnits()
	UpdateWalkUnits()
end

-- Doors and walks --------------------------------------------------------------------------

function UnitManager:InitDoors()
	for _, name in ipairs(Doors) do
		if MainScene:HasObject(name) then
			local door = MainScene:GetObject(name)
			door:AddAnimation("Open", 0, 10)
			door:AddAnimation("Close", 10, 20)
			DoorObjects[name] = door
		end
	end
end

function UnitManager:InitWalkPaths()
	for _, info in ipairs(WalkingPathInfos) do
		local names = {}
		local count = MainScene:FillTableWithObjectNames(names, info.pattern) or 0
		if count > 1 then
			for pass = 1, 2 do
				for _, name in ipairs(names) do
					local p = MainScene:GetObject(name):GetPosition()
					self:AddCustomPathPoint(p[1], p[2], p[3])
				end
				if pass == 1 then
					self:BuildCustomPath(info.name, "Points")
				else
					self:ReversePathPoints()
					self:BuildCustomPath(info.name .. "R", "Points")
				end
			end
		end
	end
	-- Timing and occupancy: Walk02 shares Walk01's.
	local byName = {}
	for _, info in ipairs(WalkingPathInfos) do
		byName[info.name] = info
	end
	for _, info in ipairs(WalkingPathInfos) do
		if info.sharesWith ~= nil then
			info.timing = byName[info.sharesWith].timing
		else
			info.timing = {lastStart = 0, occupied = false, waitMin = info.waitMin, waitMax = info.waitMax,
				shortMin = info.shortMin, shortMax = info.shortMax, activeRunners = 0}
		end
	end
end

function UnitManager:InitWalkUnits()
	self:InitWalkPaths()
	for _, info in ipairs(WalkingPathInfos) do
		for _, name in ipairs(info.units) do
			local ai = "WalkingUnitAI"
			if info.animation ~= nil then
				ai = "RunningUnitAI"
			end
			local unit
			local suffix = ""
			if WalkUnitCounts[name] == nil then
				unit = self:AddUnit("Dummy_" .. name, name, "_" .. name, ai)
				if unit ~= nil then
					WalkUnitCounts[name] = 0
				end
			else
				WalkUnitCounts[name] = WalkUnitCounts[name] + 1
				suffix = "_clone" .. WalkUnitCounts[name]
				if self:Clone("_" .. name, suffix, ai) then
					unit = self:GetUnit("_" .. name .. suffix)
				end
			end
			if unit == nil then
				_ToLog("Units: walking unit " .. name .. suffix .. " could not be made, left out. ")
			else
				unit.pathInfo = info
				unit:SetCustomPath(info.name)
				unit:SetScale(0.01)
				unit:SetUserAngles(0, 0, 180)
				unit.walking = false
				unit.isVisible = false
				unit:SetVariable("OrigName", name)
				PrepareUnitMesh(name .. suffix)
				local animation = info.animation or {"Walk", 0, 36}
				unit:AddSkeletalAnimation(animation[1], name .. "_root" .. suffix, name .. suffix, animation[2], animation[3])
				unit.animationName = animation[1]
				local root = UnitScene:GetGeomObject(unit:GetRootDummyName())
				if root ~= nil then
					root:EnableAmbient(false, true)
				end
				SetUnitVisible(unit, false)
				table.insert(WalkingUnits, unit)
				WalkingUnitsByName[name .. suffix] = unit
			end
		end
	end
end

function IsWalkNameInUse(unit)
	return UseStaticUnits[unit:GetVariable("OrigName")] == true
end

function UpdateWalkUnits()
	for _, unit in ipairs(WalkingUnits) do
		if IsWalkNameInUse(unit) then
			SetUnitVisible(unit, false)
		elseif unit.walking then
			SetUnitVisible(unit, true)
		end
	end
end

-- A waiting step: 0.5 s two times in three, else 1.5 s.
function WaitStep()
	if math.random(1, 3) <= 2 then
		return 0.5
	end
	return 1.5
end

function OpenDoor(door)
	if door ~= nil then
		door:StartAnimation("Open", 1, true, false)
	end
end

function CloseDoor(door)
	if door ~= nil then
		door:StartAnimation("Close", 1, true, false)
	end
end

-- Sets the unit on the path forwards or backwards; the start and end doors.
function StartOnPath(unit, info, forwards)
	if forwards then
		unit:SetCustomPath(info.name)
	else
		unit:SetCustomPath(info.name .. "R")
	end
	unit:SetPositionOnPath(0)
	if forwards then
		return DoorObjects[info.from], DoorObjects[info.to]
	end
	return DoorObjects[info.to], DoorObjects[info.from]
end

function Unit:WalkingUnitAI()
	local info = self.pathInfo
	local timing = info.timing
	self:SetRotationSpeed(180)
	self:SetRadius(-100)
	self:SetGetPositionFromSurface(false)
	self:SetUsageFrustumCulling(false)
	self:StartUnblockedAnimation(self.animationName, -1, true, false)
	SetUnitVisible(self, false)
	while true do
		self.walking = false
		local waitTime = math.random(timing.waitMin, timing.waitMax)
		local seenStart = timing.lastStart
		while Proxy:GetTime() - timing.lastStart < waitTime or timing.occupied do
			self:Wait(WaitStep())
			if timing.lastStart - seenStart > 1 then
				waitTime = math.random(timing.waitMin, timing.waitMax)
				seenStart = timing.lastStart
			end
		end
		timing.lastStart = Proxy:GetTime()
		timing.occupied = true
		self.walking = true
		if not IsWalkNameInUse(self) then
			SetUnitVisible(self, true)
		end
		local startDoor, endDoor = StartOnPath(self, info, math.random() < 0.5)
		local start = Proxy:GetTime()
		local walkTime = self:GetPathLength() / math.max(self:GetSpeed(), 0.001)
		if self.isVisible then
			OpenDoor(startDoor)
		end
		self:SetRotationSpeed(18000)
		local snapping = true
		local startClosed = false
		local endOpened = false
		local endClosed = false
		repeat
			local now = Proxy:GetTime()
			if snapping and now - start > 0.1 then
				self:SetRotationSpeed(180)
				snapping = false
			end
			if not startClosed and now - start >= 1.5 then
				CloseDoor(startDoor)
				startClosed = true
			end
			if not endOpened and now >= start + walkTime - 2.5 and self.isVisible then
				OpenDoor(endDoor)
				endOpened = true
			end
			if endOpened and not endClosed and now >= start + walkTime - 0.3 then
				CloseDoor(endDoor)
				endClosed = true
			end
			self:Go()
		until self:OnPosition()
		self.walking = false
		if endOpened and not endClosed then
			CloseDoor(endDoor)
		end
		self:Wait(1)
		timing.occupied = false
		SetUnitVisible(self, false)
	end
end

function Unit:RunningUnitAI()
	local info = self.pathInfo
	local timing = info.timing
	self:SetRotationSpeed(180)
	self:SetRadius(-100)
	self:SetGetPositionFromSurface(false)
	self:SetUsageFrustumCulling(false)
	self:StartUnblockedAnimation(self.animationName, -1, true, false)
	SetUnitVisible(self, false)
	while true do
		self.walking = false
		while timing.activeRunners > 0 do
			self:Wait(0.2)
		end
		self:Wait(0.2)
		local waitTime = math.random(timing.waitMin, timing.waitMax)
		local reference = timing.lastStart
		local short = false
		while Proxy:GetTime() - reference < waitTime do
			self:Wait(0.2)
			if not short and timing.activeRunners == 1 and waitTime > timing.shortMax then
				waitTime = math.random(timing.shortMin, timing.shortMax)
				reference = timing.roundStart
				short = true
			elseif not short and timing.lastStart - reference > 1 then
				waitTime = math.random(timing.waitMin, timing.waitMax)
				reference = timing.lastStart
			end
		end
		if timing.activeRunners == 0 then
			timing.roundStart = Proxy:GetTime()
		end
		timing.activeRunners = timing.activeRunners + 1
		if timing.direction == nil then
			timing.direction = math.random() < 0.5
		end
		self.runForwards = timing.direction
		self.runStart = Proxy:GetTime()
		self.walking = true
		if not IsWalkNameInUse(self) then
			SetUnitVisible(self, true)
		end
		StartOnPath(self, info, timing.direction)
		self:SetRotationSpeed(18000)
		local snapping = true
		local start = Proxy:GetTime()
		repeat
			if snapping and Proxy:GetTime() - start > 0.1 then
				self:SetRotationSpeed(180)
				snapping = false
			end
			self:Go()
		until self:OnPosition()
		self.walking = false
		timing.activeRunners = timing.activeRunners - 1
		timing.lastStart = Proxy:GetTime()
		timing.direction = nil
		SetUnitVisible(self, false)
	end
end
