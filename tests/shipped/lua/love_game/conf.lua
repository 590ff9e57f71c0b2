-- Headless: no window, no graphics, no sound, no input devices.
function love.conf(t)
  t.identity = "hush_love_test"
  t.window = false
  t.modules.window = false
  t.modules.graphics = false
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.video = false
end
