-- A tiny headless game on the Lua binding: it keeps a score in a protected variable
-- over frames, is tampered with as a cheat tool would leave it (the variable's word
-- reads as 0), reports the detection, runs the binding's cases inside LÖVE's own
-- LuaJIT, and quits with status 0 only when all of that went as expected.
-- Usage: love <game folder> <known answers> <library>, where the game folder holds this
-- file, conf.lua, hush.lua and hush_cases.lua, as a game ships the binding in its own
-- folder (require finds it there through LÖVE's own loader).
local hush, cases
local score, expected, frame, detected = nil, 0, 0, {}
local failures = {}

local function fail(message)
  failures[#failures + 1] = message
end

function love.load(args)
  local answers, library = args[1], args[2]
  local message
  hush, message = require("hush").load(library)
  if hush == nil then
    print("hush.load failed: " .. tostring(message))
    love.event.quit(1)
    return
  end
  cases = require("hush_cases")
  if not cases.run(hush, answers, print) then fail("the binding's cases") end
  hush.set_detection_handler(function(d) detected[#detected + 1] = d.operation end)
  score = hush.Int64(0)
  if score == nil then fail("no score variable") end
end

-- Five frames of play, one cheat, one frame in which the game notices it.
function love.update(dt)
  if score == nil or #failures > 0 then
    love.event.quit(1)
    return
  end
  frame = frame + 1
  if frame <= 5 then
    if not score:add(frame * 100) then fail("an add failed in frame " .. frame) end
    expected = expected + frame * 100
    if score:get() ~= expected then fail("frame " .. frame .. " read " .. tostring(score:get())) end
  elseif frame == 6 then
    hush.library().SetHushData(score:handle(), 0)
  else
    local now = score:try_get()
    if now ~= nil then fail("the tampered score read as " .. tostring(now)) end
    if table.concat(detected, " ") ~= "read" then fail("reports: " .. table.concat(detected, " ")) end
    score:close()
    for _, f in ipairs(failures) do print("FAILED: " .. f) end
    print(string.format("score kept over 5 frames, tampering %s", #failures == 0 and "caught" or "missed"))
    love.event.quit(#failures == 0 and 0 or 1)
  end
end
