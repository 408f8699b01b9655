-- Helpers shared by the character scripts: vectors, actions and events, text padding, random
-- choices, and the blocking unit behaviours that run inside a unit's coroutine.

-- Vectors: three-element arrays with this metatable.
Vector = {}
Vector.__index = Vector

function new_vector(v)
	return setmetatable(v, Vector)
end

Vector.__add = function(a, b)
	return new_vector({a[1] + b[1], a[2] + b[2], a[3] + b[3]})
end

Vector.__sub = function(a, b)
	return new_vector({a[1] - b[1], a[2] - b[2], a[3] - b[3]})
end

Vector.__mul = function(a, k)
	return new_vector({a[1] * k, a[2] * k, a[3] * k})
end

function Vector:ToLog()
	_ToLog("(" .. self[1] .. ", " .. self[2] .. ", " .. self[3] .. ")")
end

function Vector:length()
	return math.sqrt(self[1] * self[1] + self[2] * self[2] + self[3] * self[3])
end

function Vector:norm()
	local l = self:length()
	if l == 0 then
		return new_vector({0, 0, 0})
	end
	return new_vector({self[1] / l, self[2] / l, self[3] / l})
end

function Vector:negative()
	return new_vector({-self[1], -self[2], -self[3]})
end

function VectorDot(a, b)
	return a[1] * b[1] + a[2] * b[2] + a[3] * b[3]
end

function VectorCross(a, b)
	return new_vector({a[2] * b[3] - a[3] * b[2], a[3] * b[1] - a[1] * b[3], a[1] * b[2] - a[2] * b[1]})
end

function AngleBetweenNormVectors(a, b)
	local c = VectorDot(a, b)
	if c > 1 then
		return 0
	end
	return math.acos(c)
end

function AngleBetweenVectors(a, b)
	return AngleBetweenNormVectors(new_vector({a[1], a[2], a[3]}):norm(), new_vector({b[1], b[2], b[3]}):norm())
end

-- Actions: a function stored per unit and target.
function UnitManager:InitActions()
	Actions = {}
end

function UnitManager:InitActionsFor(unit)
	Actions[unit] = {}
end

function UnitManager:AddAction(unit, target, action)
	if Actions[unit] == nil then
		Actions[unit] = {}
	end
	Actions[unit][target] = action
end

function UnitManager:CheckAction(unit, target)
	if Actions[unit] ~= nil and Actions[unit][target] ~= nil then
		Actions[unit][target](unit, target)
	end
end

-- Events: actions run when their predicate holds for the object.
Events = {}

function AddEvent(object, predicate, action)
	if Events[object] == nil then
		Events[object] = {}
	end
	Events[object][predicate] = action
end

function CheckEvents(object)
	local events = Events[object]
	if events == nil then
		return
	end
	for predicate, action in pairs(events) do
		if predicate(object) then
			action(object)
		end
	end
end

-- Texts.
function CompleteWithLeft(text, size, char)
	while string.len(text) < size do
		text = char .. text
	end
	return text
end

function CompleteWithRight(text, size, char)
	while string.len(text) < size do
		text = text .. char
	end
	return text
end

function Probability(percent)
	return math.random(1, 100) <= percent
end

-- Unit behaviours: each gives up the frame through Unit:Continue.
function Unit:Continue()
	coroutine.yield()
	CheckEvents(self)
end

function Unit:GoTo(pos)
	self:MoveTo(pos[1], pos[2], pos[3])
	while not self:OnPosition() do
		self:MoveTo(pos[1], pos[2], pos[3])
		self:Continue()
	end
end

function Unit:GoToPath(pos)
	self:FollowPath(pos[1], pos[2], pos[3])
	while not self:OnPosition() do
		self:FollowPath(pos[1], pos[2], pos[3])
		self:Continue()
	end
	self:Continue()
end

function Unit:GoToRoundPath(centre, destination)
	self:FollowRoundPath(centre, destination)
	while not self:OnPosition() do
		self:FollowRoundPath(centre, destination)
		self:Continue()
	end
end

function Unit:GoToRoundPathPos(centre, destination)
	self:FollowRoundPathPos(centre, destination)
	while not self:OnPosition() do
		self:FollowRoundPathPos(centre, destination)
		self:Continue()
	end
end

function Unit:Go()
	self:Move()
	self:Continue()
end

function Unit:GoToUnit(unit)
	local limit = 1.2 * (self:GetRadius() + unit:GetRadius())
	while true do
		local p = unit:GetPosition()
		local own = self:GetPosition()
		local dx = p[1] - own[1]
		local dy = p[2] - own[2]
		if math.sqrt(dx * dx + dy * dy) <= limit then
			return
		end
		self:MoveTo(p[1], p[2], 0)
		self:Continue()
	end
end

-- The point at the distance from the other unit, straight away from it.
local function AwayPoint(self, unit, distance)
	local own = self:GetPosition()
	local other = unit:GetPosition()
	local away = new_vector({own[1] - other[1], own[2] - other[2], 0}):norm()
	if away:length() == 0 then
		away = new_vector({1, 0, 0})
	end
	return new_vector({other[1] + away[1] * distance, other[2] + away[2] * distance, 0})
end

function Unit:GoAwayFromUnit(unit, minDistance)
	local distance = math.max(minDistance or 0, self:GetRadius() + unit:GetRadius())
	self:GoTo(AwayPoint(self, unit, distance))
end

function Unit:GoAwayFromUnitTime(unit, seconds)
	local target = AwayPoint(self, unit, seconds * self:GetSpeed())
	local start = os.clock()
	self:MoveTo(target[1], target[2], target[3])
	while not self:OnPosition() and os.clock() - start < seconds do
		self:MoveTo(target[1], target[2], target[3])
		self:Continue()
	end
end

function Unit:Wait(seconds)
	if seconds == nil then
		_ToLog("Script error: In function Unit:Wait time to wait is not specified. ")
		seconds = 0
	end
	local untilTime = Proxy:GetTime() + seconds
	while Proxy:GetTime() < untilTime do
		self:Continue()
	end
end

function Unit:TurnTo(object)
	if object == nil then
		_ToLog("Script error: In function Unit:TurnTo() object to turn to is not specified. ")
	end
	while not self:TurnToObject(object) do
		self:Continue()
	end
	self:Continue()
end

function Unit:TurnToUnit(unit)
	if unit == nil then
		_ToLog("Script error: In function Unit:TurnToUnit() unit to turn to is not specified. ")
	end
	while not self:c_TurnToUnit(unit) do
		self:Continue()
	end
	self:Continue()
end

function Unit:TurnToPos(pos)
	if pos == nil then
		_ToLog("Script error: In function Unit:TurnToPos() position to turn to is not specified. ")
		pos = {}
	end
	while not self:TurnToPosition(pos[1], pos[2], pos[3]) do
		self:Continue()
	end
	self:Continue()
end

function Unit:TurnToPathDir(destination)
	if destination == nil then
		_ToLog("Script error: In function Unit:TurnToPathDir() destination to turn to is not specified. ")
		destination = {}
	end
	while not self:TurnToPathDirection(destination[1], destination[2], destination[3]) do
		self:Continue()
	end
	self:Continue()
end

function Unit:TurnToRandomAngle()
	local p = self:GetPosition()
	self:TurnToPos({p[1] + math.random(-100, 100), p[2] + math.random(-100, 100), p[3] + math.random(-100, 100)})
end

function Unit:StartAnimation(name, cycles, withChildren, resetOnEnd)
	self:StartUnblockedAnimation(name, cycles, withChildren, resetOnEnd)
	while self:IsAnimationStarted(name) do
		self:Continue()
	end
end

function Unit:StartAnimationBlending(name, cycles, blendTime, withChildren, resetOnEnd)
	self:StartUnblockedAnimationBlending(name, cycles, blendTime, withChildren, resetOnEnd)
	while self:IsAnimationStarted(name) do
		self:Continue()
	end
end

local function AnimationWaitTime(self, name, cycles)
	if cycles == -1 then
		return 9999999999
	end
	return self:GetAnimationLength(name) * cycles
end

function Unit:StartAnimationWait(name, cycles, withChildren, resetOnEnd)
	self:StartUnblockedAnimation(name, cycles, withChildren, resetOnEnd)
	self:Wait(AnimationWaitTime(self, name, cycles))
end

Unit.StartAnimation2 = Unit.StartAnimationWait

function Unit:StartAnimationBlendingWait(name, cycles, blendTime, withChildren, resetOnEnd)
	self:StartUnblockedAnimationBlending(name, cycles, blendTime, withChildren, resetOnEnd)
	self:Wait(AnimationWaitTime(self, name, cycles) + blendTime)
end

function Unit:DoNothing()
	while true do
		self:Continue()
	end
end

-- Group helpers.
function StartAnimationsParallel(list)
	if list == nil then
		_ToLog("ScriptError: Failed to run parallel animaitions. Animation list is nil. ")
		return
	end
	if #list == 0 then
		_ToLog("ScriptError: Failed to run parallel animations. Animation list is empty. ")
		return
	end
	for _, entry in ipairs(list) do
		entry[1]:StartUnblockedAnimation(entry[2], entry[3], entry[4], entry[5])
	end
	local running = true
	while running do
		coroutine.yield()
		running = false
		for _, entry in ipairs(list) do
			if entry[1]:IsAnimationStarted(entry[2]) then
				running = true
			end
		end
	end
end

function SelectRandomAction(actions, parameters)
	if actions == nil then
		_ToLog("ScriptError: Failed to select random action. nil is passed instead of the list. ")
		return
	end
	if #actions == 0 then
		_ToLog("ScriptError: Failed to select random action. list is empty. ")
		return
	end
	local action = actions[math.random(1, #actions)]
	if parameters ~= nil and #parameters > 0 then
		action(unpack(parameters))
	else
		action()
	end
end

function SelectActionWithProbability(actions, weights, parameters)
	local problems = {}
	if actions == nil then
		table.insert(problems, "             ActionList is nil.")
	end
	if weights == nil then
		table.insert(problems, "             ProbabilityList is nil.")
	end
	if actions ~= nil and #actions == 0 then
		table.insert(problems, "             ActionList is empty.")
	end
	if weights ~= nil and #weights == 0 then
		table.insert(problems, "             ProbabilityList is empty.")
	end
	if #problems == 0 and #actions ~= #weights then
		table.insert(problems, "             List sizes are not equal.")
	end
	local total = 0
	if #problems == 0 then
		for _, w in ipairs(weights) do
			total = total + w
		end
		if total <= 0 then
			table.insert(problems, "             Total probability less of equal 0. Must be a positive number greater then 0. ")
		end
	end
	if #problems > 0 then
		_ToLog("ScriptError: Failed to select random action with probability. ")
		for _, line in ipairs(problems) do
			_ToLog(line)
		end
		return
	end
	local drawn = math.random(1, total)
	local chosen = actions[1]
	local sum = 0
	for i, w in ipairs(weights) do
		if drawn > sum and drawn <= sum + w then
			chosen = actions[i]
			break
		end
		sum = sum + w
	end
	if parameters ~= nil and #parameters > 0 then
		chosen(unpack(parameters))
	else
		chosen()
	end
end

function AddSkeletalAnimationsForUnit(unit, bone, mesh, list)
	if unit == nil or bone == nil or mesh == nil or list == nil then
		_ToLog("Error: Failed to add multiple skeletal animations for Unit. One of parameters is nil. ")
		_ToLog("Call this function like this. ")
		_ToLog("  AddSkeletalAnimationsForUnit(unit, \"Bone_root\", \"Mesh\",")
		_ToLog("      {{\"Walk\", 0, 36}, {\"Run\", 40, 60}})")
		return
	end
	if #list == 0 then
		_ToLog("Error while adding animatios. Animation list is empty. ")
		_ToLog("Call this function like this. ")
		_ToLog("  AddSkeletalAnimationsForUnit(unit, \"Bone_root\", \"Mesh\", {{\"Walk\", 0, 36}})")
		return
	end
	for _, entry in ipairs(list) do
		unit:AddSkeletalAnimation(entry[1], bone, mesh, entry[2], entry[3])
	end
end

function AddAnimationsForObject(object, list)
	if object == nil or list == nil then
		_ToLog("Error: Failed to add multiple animations for object. One of paramters is nil. ")
		_ToLog("Call this function like this. ")
		_ToLog("  AddAnimationsForObject(object, {{\"Open\", 0, 10}, {\"Close\", 10, 20}})")
		return
	end
	if #list == 0 then
		_ToLog("Error: Failed to add multiple animations for object. Animation list is empty. ")
		_ToLog("Call this function like this. ")
		_ToLog("  AddAnimationsForObject(object, {{\"Open\", 0, 10}})")
		return
	end
	for _, entry in ipairs(list) do
		object:AddAnimation(entry[1], entry[2], entry[3])
	end
end
