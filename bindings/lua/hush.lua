-- hush for LuaJIT and LÖVE: the fifteen functions of hush.h through the FFI, and owners
-- of protected variables over them. One file, LuaJIT 2.1 (LÖVE 11's), no other module.
--
--   local hush = require("hush").load(path)   -- path of hush.dll / libhush.so
--   hush.set_detection_handler(function(d) report_cheater(d.operation) end)
--   local score = hush.Int64(100)             -- nil when the library made no variable
--   score:add(50)                             -- a verified add: false on a tampered one
--   local now = score:try_get()               -- 150LL, or nil when tampered with
--   score:close()                             -- ReleaseHushData (also done when collected)
--
-- hush.Int64, hush.Double and hush.Float hold a 64-bit integer, a double and a float.
-- Each object owns one handle: the constructor creates the variable, close() or the
-- garbage collector releases it. No value is cached on the Lua side: every read and
-- write is a call into the library.
--
-- Numbers: a Lua number is a double. Int64 takes a Lua number that is an integer of at
-- most 2^53 in magnitude (every such integer is exact; beyond it a literal may already
-- have been rounded) or an int64_t cdata (any value: 123456789012345678LL), and gives
-- int64_t cdata back; tonumber() of it is exact while its magnitude is at most 2^53.
-- Double takes and gives Lua numbers. Float takes a Lua number, rounds it to the nearest
-- binary32 value as a C assignment to float does, and gives that value back as a Lua
-- number (exact: every float is a double). An argument of another type is a programming
-- error and raises a Lua error; failures of the library never do.
--
-- Tampering is told apart from every stored value. The C read gives 0 on failure, which
-- is also a value a game stores; so the binding stores, through the integer view, the
-- value's bits (a float's in the low four bytes) plus a key of the handle's own
-- (hush.key_for, the same function as hush::KeyFor in hush.hpp and HushLibrary.KeyFor in
-- Hush.cs), and moves to a new variable in the one case in 2^64 where that sum is 0. A
-- read of 0 is then always a failure: try_get() gives nil, get() 0, and set, add and sub
-- false. Add and sub read and verify before they write, and write nothing on a failed
-- read. Each detected failure is reported to the handler of set_detection_handler, once
-- per failed call, after the call is over.
--
-- Lua cannot wipe what its virtual machine copies: a plain value passed in or read out
-- lives in the VM's stack slots, and an int64_t in a cdata box, until they are reused.
--
-- Threads: the binding takes no locks. Inside one Lua state nothing runs at once (a
-- coroutine yields only where it calls coroutine.yield, never inside this file, and
-- finalizers run between the state's own steps), so one state's calls keep every rule of
-- hush.h by themselves. Each love.thread is a Lua state of its own, on a thread of its
-- own, with its own copy of this binding: nothing keeps two states' calls apart. Use hush
-- from one thread (LÖVE's main one); see the Lua page of the docs for the rules when not.
--
-- Handles are reused once released. So that no object reaches a variable it does not own,
-- hush.release_all() retires every object made before it (a retired object calls nothing
-- again, not even its release); use it, never ReleaseHushDataAll, while objects live.
local ffi = require("ffi")
local bit = require("bit")

local hush = {}

-- Declared once per Lua state: a second ffi.cdef of the same names is refused, and a game
-- (or a second copy of this file) may have declared them already.
pcall(ffi.cdef, [[
int64_t CreateHushData(int32_t kind);
int64_t GetHushData(int64_t handle);
double GetHushDataDouble(int64_t handle);
float GetHushDataFloat(int64_t handle);
uint8_t SetHushData(int64_t handle, int64_t value);
uint8_t SetHushDataDouble(int64_t handle, double value);
uint8_t SetHushDataFloat(int64_t handle, float value);
uint8_t AddHushData(int64_t handle, int64_t x);
uint8_t AddHushDataDouble(int64_t handle, double x);
uint8_t AddHushDataFloat(int64_t handle, float x);
uint8_t SubHushData(int64_t handle, int64_t x);
uint8_t SubHushDataDouble(int64_t handle, double x);
uint8_t SubHushDataFloat(int64_t handle, float x);
void ReleaseHushData(int64_t handle);
void ReleaseHushDataAll(void);
]])

local int64_t = ffi.typeof("int64_t")
local uint64_t = ffi.typeof("uint64_t")
local handle_box_t = ffi.typeof("int64_t[1]")
-- The views of one value's bytes.
local bits_t = ffi.typeof("union { int64_t i; uint64_t u; double d; float f; uint32_t u32; }")

local lib = nil
-- Moves on at every release_all: an object made in an earlier era is retired.
local era = 0
local detection_handler = nil

-- Loads the library: path of the file, or a name the system's loader searches for
-- ("hush", the default, is hush.dll on Windows and libhush.so on Linux). Gives the module,
-- or nil and the loader's message. A library already loaded stays until this succeeds.
function hush.load(path)
  local ok, loaded = pcall(ffi.load, path or "hush")
  if not ok then return nil, loaded end
  lib = loaded
  return hush
end

-- The loaded library, for the C functions themselves (nil before load). The C views of
-- an object's handle show its encoded word, not its value.
function hush.library()
  return lib
end

local function library()
  if lib == nil then error("hush: call hush.load first", 3) end
  return lib
end

-- The key of a handle, as uint64_t: a bijective 64-bit mix (the finaliser of SplitMix64)
-- of the handle moved off zero, so that no valid handle gets key 0.
function hush.key_for(handle)
  local z = ffi.cast(uint64_t, handle) + 0x9E3779B97F4A7C15ULL
  z = bit.bxor(z, bit.rshift(z, 30)) * 0xBF58476D1CE4E5B9ULL
  z = bit.bxor(z, bit.rshift(z, 27)) * 0x94D049BB133111EBULL
  return ffi.cast(uint64_t, bit.bxor(z, bit.rshift(z, 31)))
end
local key_for = hush.key_for

-- Sets the detection handler (nil for none) and gives the previous one. It is called as
-- handler({variable = object, handle = handle, operation = "read"|"set"|"add"|"sub"})
-- once per detected failure, after the call is over: it may call hush, on the failed
-- object too. An error it raises reaches the caller of the failed call.
function hush.set_detection_handler(handler)
  if handler ~= nil and type(handler) ~= "function" then
    error("hush.set_detection_handler takes a function or nil", 2)
  end
  local previous = detection_handler
  detection_handler = handler
  return previous
end

local function report(object, handle, operation)
  local handler = detection_handler
  if handler ~= nil then handler({variable = object, handle = handle, operation = operation}) end
end

-- Releases every variable and retires every object made before it.
function hush.release_all()
  library().ReleaseHushDataAll()
  era = era + 1
end

-- The value types: how a Lua value becomes the bits the binding encodes, and back.
local types = {}

types.int64 = {
  name = "Int64",
  zero = int64_t(0),
  check = function(v)
    if type(v) == "number" then
      if v ~= v or v % 1 ~= 0 or v > 2 ^ 53 or v < -(2 ^ 53) then
        error("hush.Int64 takes an integer of magnitude at most 2^53 or an int64_t", 3)
      end
      return int64_t(v)
    end
    if ffi.istype(int64_t, v) then return v end
    error("hush.Int64 takes an integer of magnitude at most 2^53 or an int64_t", 3)
  end,
  bits_of = function(v) return ffi.cast(uint64_t, v) end,
  -- The value, or nil for bits no write of this type made.
  of_bits = function(bits) return ffi.cast(int64_t, bits) end,
  -- Wraps modulo 2^64.
  combine = function(stored, x, add)
    local a, b = ffi.cast(uint64_t, stored), ffi.cast(uint64_t, x)
    return ffi.cast(int64_t, add and a + b or a - b)
  end,
}

local scratch = bits_t()

-- value written as the `from` view of one 8-byte word and read back as the `to` view;
-- the word is cleared before and after.
local function reinterpret(from, value, to)
  scratch.u = 0
  scratch[from] = value
  local result = scratch[to]
  scratch.u = 0
  return result
end

types.double = {
  name = "Double",
  zero = 0,
  check = function(v)
    if type(v) ~= "number" then error("hush.Double takes a number", 3) end
    return v
  end,
  bits_of = function(v) return reinterpret("d", v, "u") end,
  of_bits = function(bits) return reinterpret("u", bits, "d") end,
  -- One binary64 operation: Lua's own arithmetic.
  combine = function(stored, x, add) return add and stored + x or stored - x end,
}

types.float = {
  name = "Float",
  zero = 0,
  -- Rounded to binary32, as a C assignment to float rounds.
  check = function(v)
    if type(v) ~= "number" then error("hush.Float takes a number", 3) end
    return reinterpret("f", v, "f")
  end,
  bits_of = function(v) return ffi.cast(uint64_t, reinterpret("f", v, "u32")) end,
  of_bits = function(bits)
    if bit.rshift(bits, 32) ~= 0ULL then return nil end
    return reinterpret("u", bits, "f")
  end,
  -- One binary32 operation: the sum or difference of two floats, worked out in binary64
  -- and rounded once to binary32 when it is stored, is the correctly rounded binary32
  -- result (binary64 has more than twice binary32's precision plus two bits).
  combine = function(stored, x, add) return add and stored + x or stored - x end,
}

-- Releases a handle that the garbage collector found unreachable, unless release_all
-- retired its object since.
local function finalize(box, made_in)
  if box[0] ~= 0 and made_in == era and lib ~= nil then lib.ReleaseHushData(box[0]) end
  box[0] = 0
end

local Variable = {}
Variable.__index = Variable

-- The handle of a live object, 0 for a closed or retired one.
local function live_handle(self)
  if self._era ~= era then return int64_t(0) end
  return self._box[0]
end

-- Writes an encoded word, once more if the first write fails: a write whose new check
-- word happens to be 0 (once in 2^32) fails but leaves a variable that a second write
-- repairs, where a tampered one fails again.
local function store(handle, word)
  local signed = ffi.cast(int64_t, word)
  return lib.SetHushData(handle, signed) ~= 0 or lib.SetHushData(handle, signed) ~= 0
end

-- Stores value's bits plus the key. Where that is 0, which would read as a failure, the
-- value goes into a new variable, whose key differs, and the old one is released.
local function write(self, value)
  local bits = self._type.bits_of(value)
  local handle = self._box[0]
  if bits + key_for(handle) ~= 0ULL then return store(handle, bits + key_for(handle)) end
  for _ = 1, 4 do
    local next = lib.CreateHushData(self._kind)
    if next == 0 then return false end
    if bits + key_for(next) ~= 0ULL and store(next, bits + key_for(next)) then
      lib.ReleaseHushData(handle)
      self._box[0] = next
      return true
    end
    lib.ReleaseHushData(next)
  end
  return false
end

-- The value read through handle, or nil when the read failed.
local function read(self, handle)
  local word = ffi.cast(uint64_t, lib.GetHushData(handle))
  if word == 0ULL then return nil end
  return self._type.of_bits(word - key_for(handle))
end

-- The word this object's type stores for value in the variable of handle: what
-- GetHushData(handle) gives while the variable holds value.
local function word_for(t, value, handle)
  return t.bits_of(t.check(value)) + key_for(handle)
end

function Variable:valid()
  return live_handle(self) ~= 0
end

-- The handle, for the C functions (int64_t; 0 when closed or retired). Still owned by the
-- object. It changes in the one case in 2^64 where a write moves to a new variable.
function Variable:handle()
  return live_handle(self)
end

-- The value, or nil: when the object is closed or retired (not reported), or when the
-- read failed (reported as "read").
function Variable:try_get()
  local handle = live_handle(self)
  if handle == 0 then return nil end
  local value = read(self, handle)
  if value == nil then report(self, handle, "read") end
  return value
end

-- The value; 0 (0LL for Int64) when try_get() would give nil.
function Variable:get()
  local value = self:try_get()
  if value == nil then return self._type.zero end
  return value
end

local function finish(self, handle, done, operation)
  self._last_write_ok = done
  if not done then report(self, handle, operation) end
  return done
end

-- Stores value; true on success. A failure on a live object (its variable was released
-- behind it, or its memory no longer decodes) is reported.
function Variable:set(value)
  value = self._type.check(value)
  local handle = live_handle(self)
  if handle == 0 then
    self._last_write_ok = false
    return false
  end
  return finish(self, handle, write(self, value), "set")
end

local function step(self, x, add, operation)
  x = self._type.check(x)
  local handle = live_handle(self)
  if handle == 0 then
    self._last_write_ok = false
    return false
  end
  local stored = read(self, handle)
  if stored == nil then return finish(self, handle, false, operation) end
  return finish(self, handle, write(self, self._type.combine(stored, x, add)), operation)
end

-- Stores the stored value + x (- x) after the read verified it; true on success. On a
-- failed read nothing is written and the failure is reported.
function Variable:add(x) return step(self, x, true, "add") end
function Variable:sub(x) return step(self, x, false, "sub") end

-- Whether the last set, add or sub succeeded; true before the first.
function Variable:last_write_ok()
  return self._last_write_ok
end

-- Releases the variable now; a second close, or one of a retired object, does nothing.
function Variable:close()
  local box = self._box
  if self._era == era and box[0] ~= 0 then lib.ReleaseHushData(box[0]) end
  box[0] = 0
  ffi.gc(box, nil)
end

function Variable:__tostring()
  return "hush." .. self._type.name .. "(" .. (self:valid() and "live" or "closed") .. ")"
end

-- A constructor of one type: T(initial, kind) and T.new(initial, kind), both giving a new
-- object holding initial (default 0) in a variable of kind 1, 2 or 3 (default 1), or nil
-- when the library could not make or write one.
local function value_class(t)
  local class = setmetatable({}, {__index = Variable})
  class.__index = class
  class.__tostring = Variable.__tostring

  function class.new(initial, kind)
    local value = t.check(initial == nil and t.zero or initial)
    kind = kind or 1
    if kind ~= 1 and kind ~= 2 and kind ~= 3 then error("hush: the kind is 1, 2 or 3", 2) end
    local c = library()
    local handle = c.CreateHushData(kind)
    if handle == 0 then return nil end
    local made_in = era
    local box = ffi.gc(handle_box_t(handle), function(b) finalize(b, made_in) end)
    local self = setmetatable({_box = box, _kind = kind, _era = made_in, _type = t,
                               _last_write_ok = true}, class)
    if not write(self, value) then
      self:close()
      return nil
    end
    return self
  end

  -- The word an object of this type stores for value in the variable of handle.
  function class.word_for(value, handle)
    return word_for(t, value, handle)
  end

  return setmetatable(class, {__index = Variable, __call = function(_, ...) return class.new(...) end})
end

hush.Int64 = value_class(types.int64)
hush.Double = value_class(types.double)
hush.Float = value_class(types.float)

return hush
