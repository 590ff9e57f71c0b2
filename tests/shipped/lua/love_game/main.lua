-- A tiny headless game on the Lua binding: it keeps a score, lives (with a decoy), a
-- position and a flag in protected variables over frames, shows them in a HUD line, is tampered with as a cheat tool would leave it (the variable's word
-- reads as 0), reports the detection, runs the binding's cases inside LÖVE's own
-- LuaJIT, and quits with status 0 only when all of that went as expected.
-- Usage: love <game folder> <known answers> <library>, where the game folder holds this
-- file, conf.lua, hush.lua and hush_cases.lua, as a game ships the binding in its own
-- folder (require finds it there through LÖVE's own loader).
local hush, cases
local score, lives, position, alive
local expected, frame, detected = 0, 0, {}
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
  lives = hush.Int32(3, {decoy = true})
  position = hush.Vector2({x = 0, y = 0})
  alive = hush.Bool(true)
  if score == nil or lives == nil or position == nil or alive == nil then fail("no variables") end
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
    local now = score:get()
    if now ~= expected then fail("frame " .. frame .. " read " .. tostring(now)) end
    local p = position:get()
    position:set({x = p.x + 1.5, y = p.y - 2})
    if frame == 3 then lives:sub(1) end
    local hud = "Score: " .. score:get() .. "  Lives: " .. lives:get()
                .. string.format("  At: %g,%g", position:get().x, position:get().y)
                .. (alive:get() and "" or "  GAME OVER")
    local shown = "Score: " .. expected .. "  Lives: " .. (frame < 3 and 3 or 2)
                  .. string.format("  At: %g,%g", frame * 1.5, frame * -2)
    if hud ~= shown then fail("frame " .. frame .. " shows " .. hud .. ", not " .. shown) end
  elseif frame == 6 then
    hush.library().SetHushData(score:handle(), 0)
  else
    local now = score:try_get()
    if now ~= nil then fail("the tampered score read as " .. tostring(now)) end
    if table.concat(detected, " ") ~= "read" then fail("reports: " .. table.concat(detected, " ")) end
    for _, v in ipairs({score, lives, position, alive}) do v:close() end
    for _, f in ipairs(failures) do print("FAILED: " .. f) end
    print(string.format("score kept over 5 frames, tampering %s", #failures == 0 and "caught" or "missed"))
    love.event.quit(#failures == 0 and 0 or 1)
  end
end
