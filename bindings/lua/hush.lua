-- hush for LuaJIT and LÖVE: the fifteen functions of hush.h through the FFI, and owners
-- of protected variables over them. One file, LuaJIT 2.1 (LÖVE 11's), no other module.
--
--   local hush = require("hush").load(path)   -- path of hush.dll / libhush.so
--   hush.set_detection_handler(function(d) report_cheater(d.operation) end)
--   local score = hush.Int64(100)             -- nil when the library made no variable
--   score:add(50)                             -- a verified add: false on a tampered one
--   local now = score:try_get()               -- 150, or nil when tampered with
--   local hud = "Score: " .. score:get()      -- "Score: 150"
--   local lives = hush.Int32(3, {decoy = true})   -- a plain copy left for scanners
--   local pos = hush.Vector2({x = 10, y = 20})    -- pos:get() gives {x = 10, y = 20}
--   score:close()                             -- ReleaseHushData (also done when collected)
--
-- The types: hush.Int32, UInt32, Int64, UInt64 (integers that wrap at their own width),
-- Float, Double (one operation in their own precision), Bool, and Vector2, Vector3 (two
-- and three floats, taken and given as tables {x = ..., y = ..., z = ...}). Each object
-- owns one variable per 8 bytes of its value: the constructor creates them, close() or
-- the garbage collector releases them. No value is cached on the Lua side, except a
-- decoy where the game asks for one: every read and write is a call into the library.
--
-- Numbers: a Lua number is a double, exact for every integer of magnitude up to 2^53.
-- The integer types take a Lua number that is an integer in their range (Int64 and
-- UInt64 at most 2^53 in magnitude, as beyond it a literal may already have been
-- rounded) or, for Int64 and UInt64, an int64_t or uint64_t cdata of their own sign,
-- and give a Lua number wherever the value is at most 2^53 in magnitude; beyond it
-- Int64 gives int64_t and UInt64 uint64_t cdata, exact, where a number would be another
-- value. Float rounds a Lua number to binary32 as a C assignment to float does; the
-- vectors round each component so. An argument of another type is a programming error
-- and raises a Lua error; failures of the library never do.
--
-- Tampering is told apart from every stored value. The C read gives 0 on failure, which
-- is also a value a game stores; so the binding stores, through the integer view, each
-- 8 bytes of the value (little-endian, a float's in the low four bytes, the rest zero)
-- plus a key of the variable's handle (hush.key_for, the same function as hush::KeyFor
-- in hush.hpp and HushLibrary.KeyFor in Hush.cs), and moves to a new variable in the one
-- case in 2^64 where that sum is 0. A read of 0 is then always a failure, and so is a
-- word no write of the type makes (a 32-bit value's word with its upper half set):
-- try_get() gives nil, get() 0 (false, a zero vector), and set, add and sub false. Add
-- and sub read and verify before they write, and write nothing on a failed read. Each
-- detected failure is reported to the handler of set_detection_handler, once per failed
-- call, after the call is over.
--
-- Decoys (the option {decoy = true} of a constructor): the object also keeps the value's
-- bytes, as C lays them out, in a cdata of its own, where a scanner's exact search finds
-- them. Every read and write compares them with the true value; a changed decoy is
-- reported as "decoy" and set back, and the true value is untouched. A decoyed value is
-- visible to any cheat that reads memory: give decoys to values that may be seen but not
-- changed (gold, score, lives).
--
-- What the binding leaves on the Lua heap: the handles, the encoded words the C reads
-- give and the keys, as cdata; never the value's bits. The value is split into its two
-- 32-bit halves as Lua numbers, and joined only into what a read gives the game, so the
-- plain value exists as a Lua number (a double) the game itself holds, or, beyond 2^53,
-- as the cdata a read gives. A float's bits are worked out by arithmetic, never loaded
-- or stored as a float or uint32, since compiled code leaves the registers those pass
-- through on the C stack. Lua cannot wipe what its virtual machine copies: a value
-- passed in or read out lives in the VM's stack slots until they are reused.
--
-- Threads: no locks, and nothing here yields; the rules are in docs/threading.md.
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
local handles_t = ffi.typeof("int64_t[?]")
-- A value's bytes as C lays them out: up to two words, and the views of them. The 32-bit
-- halves h[] are what the binding computes with, as Lua numbers: a 64-bit view read out
-- of this would be a new cdata box holding the plain bits on the Lua heap.
local bytes_t = ffi.typeof([[union {
  uint32_t h[4]; int32_t s[4]; float f[4]; double d[2]; int64_t i[2]; uint64_t u[2];
}]])
local TWO32 = 2 ^ 32
-- The NaN of LuaJIT's own arithmetic (0/0): a negative NaN of any other payload that a
-- load from cdata hands over as it is may lie in the range of the bits LuaJIT's values
-- use to tag other types (a nil, a pointer), so a read gives this one in its place.
local NAN = ffi.cast("double*", ffi.new("uint64_t[1]", 0xFFF8000000000000ULL))[0]

local lib = nil
-- How many times release_all has run: an object made when it was lower is retired.
local release_all_count = 0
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
-- handler({variable = object, handle = handle,
--          operation = "read"|"set"|"add"|"sub"|"decoy"})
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
  release_all_count = release_all_count + 1
end

-- ---- 64-bit words as two 32-bit halves, in Lua numbers ----------------------------------

local scratch = bytes_t()

-- The halves of a 64-bit cdata (a handle's key, a word the C read gave, an operand).
local function halves(word)
  scratch.u[0] = word
  local lo, hi = scratch.h[0], scratch.h[1]
  scratch.u[0] = 0
  return lo, hi
end

-- The int64_t or uint64_t cdata whose halves are lo, hi.
local function joined(ctype, lo, hi)
  scratch.h[0], scratch.h[1] = lo, hi
  local word
  if ctype == int64_t then word = scratch.i[0] else word = scratch.u[0] end
  scratch.u[0] = 0
  return word
end

-- Modulo 2^64.
local function add64(alo, ahi, blo, bhi)
  local lo = alo + blo
  local carry = lo >= TWO32 and 1 or 0
  return lo - carry * TWO32, (ahi + bhi + carry) % TWO32
end

local function sub64(alo, ahi, blo, bhi)
  local lo = alo - blo
  local borrow = lo < 0 and 1 or 0
  return lo + borrow * TWO32, (ahi - bhi - borrow) % TWO32
end

-- The halves of an integer Lua number of magnitude at most 2^53, in two's complement.
local function halves_of_integer(v)
  local lo = v % TWO32
  return lo, ((v - lo) / TWO32) % TWO32
end

-- The Lua number of the signed 64-bit integer of these halves where its magnitude is at
-- most 2^53, and whether it is.
local function signed_number(lo, hi)
  local high = hi >= 2 ^ 31 and hi - TWO32 or hi
  return high * TWO32 + lo, (high >= -2 ^ 21 and high < 2 ^ 21) or (high == 2 ^ 21 and lo == 0)
end

-- The double of scratch as a Lua number.
local function double_at()
  local hi = scratch.h[1]
  if hi >= 0xFFF80000 and (hi > 0xFFF80000 or scratch.h[0] ~= 0) then return NAN end
  return scratch.d[0]
end

-- ---- binary32 in Lua numbers ------------------------------------------------------------
--
-- A float becomes its bits, and back, by arithmetic on Lua numbers, not through a float
-- or uint32 view of scratch. A view puts the 32 bits themselves in a register (a float's
-- in a vector register, a uint32 half's in a general one), and compiled traces leave
-- registers on the C stack below them, in a callee's saved registers, in spill slots and
-- in what a trace exit saves; there a scanner's float32 view finds the value until the
-- stack is used again. A Lua number holding the bits is a double, other bytes. Only a
-- NaN, which no scan looks for, goes through the views, so that its payload is what C's
-- conversions give it.

local TWO23, TWO31 = 2 ^ 23, 2 ^ 31
local LOG2 = math.log(2)
local ldexp, floor, abs, HUGE = math.ldexp, math.floor, math.abs, math.huge

-- E, where 2^E <= a < 2^(E+1), for a finite a > 0. The logarithm is off by one at most.
local function exponent_of(a)
  local e = floor(math.log(a) / LOG2)
  if ldexp(1, e) > a then return e - 1 end
  if ldexp(1, e + 1) <= a then return e + 1 end
  return e
end

-- The float of the bits (a Lua number below 2^32). A NaN with the sign bit set gives
-- LuaJIT's own NaN: such a payload may lie in the range of the bits that LuaJIT's values
-- use to tag other types (see NAN).
local function float_of(bits)
  local negative = bits >= TWO31
  local rest = negative and bits - TWO31 or bits
  local e = floor(rest / TWO23)
  local m = rest - e * TWO23
  local a
  if e == 255 then
    if m ~= 0 then
      if negative then return NAN end
      scratch.h[0] = bits
      local v = scratch.f[0]
      scratch.h[0] = 0
      return v
    end
    a = HUGE
  elseif e == 0 then
    a = ldexp(m, -149)
  else
    a = ldexp(m + TWO23, e - 150)
  end
  if negative then return -a end
  return a
end

-- The bits of the NaN v as a float, through C's conversion, which gives the payload.
local function nan_bits(v)
  scratch.f[0] = v
  local bits = scratch.h[0]
  scratch.h[0] = 0
  return bits
end

-- v rounded to binary32, as C's conversion of a double to float rounds: to the nearest,
-- a tie to the even neighbour, below half the smallest subnormal to 0, from half a unit
-- above the largest float on to infinity.
local function to_float(v)
  -- Read back through the float view, a negative NaN would be a Lua value of another
  -- type (its quieted bits are among LuaJIT's tags): its bits go through float_of.
  if v ~= v then return float_of(nan_bits(v)) end
  local a = abs(v)
  if a == 0 or a == HUGE then return v end
  local last = exponent_of(a) - 23   -- the place of the last bit a float keeps
  if last < -149 then last = -149 end
  local scaled = ldexp(a, -last)
  local kept = floor(scaled)
  local rest = scaled - kept
  if rest > 0.5 or (rest == 0.5 and kept % 2 == 1) then kept = kept + 1 end
  local rounded = ldexp(kept, last)
  if rounded >= 2 ^ 128 then rounded = HUGE end
  if v < 0 then return -rounded end
  return rounded
end

-- The bits of the float f (a number to_float gives), as a Lua number.
local function float_bits(f)
  if f ~= f then return nan_bits(f) end
  local sign = (f < 0 or 1 / f < 0) and TWO31 or 0
  local a = abs(f)
  if a == HUGE then return sign + 0x7F800000 end
  if a < 2 ^ -126 then return sign + ldexp(a, 149) end   -- 0 or a subnormal
  local e = exponent_of(a)
  return sign + (e + 127) * TWO23 + (ldexp(a, 23 - e) - TWO23)
end

-- ---- the value types: how a Lua value becomes its words' halves, and back ----------------
--
-- A type: name; words, its number of variables; check(v), the value of a Lua argument
-- (or a Lua error); split(v), the halves lo0, hi0, lo1, hi1 of its words; join(lo0, hi0,
-- lo1, hi1), the value, or nil for halves no write of the type makes; zero(), what get()
-- gives for no value. A number type also has operand(x), checking an operand of add and
-- sub, and step(lo0, hi0, x, add), the halves of the stored value + x (- x).

local function is_integer(v, least, most)
  return type(v) == "number" and v == v and v % 1 == 0 and v >= least and v <= most
end

-- An integer type of width 32 or 64, signed or not. Its add and sub take any integer of
-- magnitude at most 2^53 (and a 64-bit type its own cdata) and wrap at the type's width,
-- as C's compound assignment does.
local function integer_type(name, width, signed)
  local wide = width == 64
  local ctype = wide and (signed and int64_t or uint64_t) or nil
  local least = signed and (wide and -2 ^ 53 or -2 ^ 31) or 0
  local most = wide and 2 ^ 53 or (signed and 2 ^ 31 - 1 or TWO32 - 1)
  local range = wide and (signed and "magnitude at most 2^53" or "from 0 to 2^53")
                or (signed and "from -2^31 to 2^31-1" or "from 0 to 2^32-1")
  local taken = "hush." .. name .. " takes an integer " .. range
                .. (wide and (" or an " .. (signed and "int64_t" or "uint64_t")) or "")
  local function own_cdata(v) return wide and ffi.istype(ctype, v) end
  local function halves_of(v)
    if type(v) == "number" then return halves_of_integer(v) end
    return halves(v)
  end
  local t = {name = name, words = 1}
  function t.zero() return 0 end
  function t.check(v)
    if is_integer(v, least, most) or own_cdata(v) then return v end
    error(taken, 3)
  end
  function t.operand(x)
    if is_integer(x, -2 ^ 53, 2 ^ 53) or own_cdata(x) then return x end
    error("the operand of hush." .. name .. " is an integer of magnitude at most 2^53"
          .. (wide and (" or an " .. (signed and "int64_t" or "uint64_t")) or ""), 3)
  end
  function t.split(v)
    local lo, hi = halves_of(v)
    if wide then return lo, hi, 0, 0 end
    return lo, 0, 0, 0
  end
  function t.join(lo, hi)
    if not wide then
      if hi ~= 0 then return nil end
      if signed and lo >= 2 ^ 31 then return lo - TWO32 end
      return lo
    end
    if signed then
      local number, exact = signed_number(lo, hi)
      if exact then return number end
    elseif hi < 2 ^ 21 or (hi == 2 ^ 21 and lo == 0) then
      return hi * TWO32 + lo
    end
    return joined(ctype, lo, hi)
  end
  function t.step(lo, hi, x, add)
    local xlo, xhi = halves_of(x)
    local rlo, rhi = (add and add64 or sub64)(lo, hi, xlo, xhi)
    return rlo, wide and rhi or 0, 0, 0
  end
  return t
end

-- A floating type: a double through the double view of scratch (its halves are no
-- double, and the double is the Lua number itself), a float by the arithmetic above. Its
-- add and sub are one operation in its own precision: a double's by Lua's own arithmetic;
-- a float's too, since the sum or difference of two floats worked out in binary64 and
-- rounded once to binary32 when it is stored is the correctly rounded binary32 result
-- (binary64 has more than twice binary32's precision plus two bits).
local function floating_type(name, single)
  local t = {name = name, words = 1}
  function t.zero() return 0 end
  -- A float is rounded to binary32, as a C assignment to float rounds.
  function t.check(v)
    if type(v) ~= "number" then error("hush." .. name .. " takes a number", 3) end
    if single then return to_float(v) end
    return v
  end
  t.operand = t.check
  function t.split(v)
    if single then return float_bits(to_float(v)), 0, 0, 0 end
    scratch.d[0] = v
    local lo, hi = scratch.h[0], scratch.h[1]
    scratch.u[0] = 0
    return lo, hi, 0, 0
  end
  function t.join(lo, hi)
    if single then
      if hi ~= 0 then return nil end
      return float_of(lo)
    end
    scratch.h[0], scratch.h[1] = lo, hi
    local v = double_at()
    scratch.u[0] = 0
    return v
  end
  function t.step(lo, hi, x, add)
    local stored = t.join(lo, hi)
    return t.split(add and stored + x or stored - x)
  end
  return t
end

-- A flag: the word 1 or 0; any other word reads as a failure. No arithmetic.
local bool_type = {name = "Bool", words = 1}
function bool_type.zero() return false end
function bool_type.check(v)
  if type(v) ~= "boolean" then error("hush.Bool takes true or false", 3) end
  return v
end
function bool_type.split(v) return v and 1 or 0, 0, 0, 0 end
function bool_type.join(lo, hi)
  if hi ~= 0 or lo > 1 then return nil end
  return lo == 1
end

-- Two or three floats, x and y in the first word, z in the low half of the second (whose
-- upper half is 0, or the read fails), as a C struct of floats lays them out. Taken and
-- given as tables; each component rounded to binary32. No arithmetic.
local function vector_type(name, axes)
  local count = #axes
  local t = {name = name, words = count > 2 and 2 or 1}
  local wants = "hush." .. name .. " takes a table of numbers {" .. table.concat(axes, " = ..., ") .. " = ...}"
  -- The table of these components, made by one constructor: a table filled key by key
  -- grows, and leaves a copy of the components in each part it outgrows.
  local function vector(x, y, z)
    if count == 2 then return {x = x, y = y} end
    return {x = x, y = y, z = z}
  end
  function t.zero() return vector(0, 0, 0) end
  function t.check(v)
    if type(v) ~= "table" then error(wants, 3) end
    for _, axis in ipairs(axes) do
      if type(v[axis]) ~= "number" then error(wants, 3) end
    end
    return v
  end
  function t.split(v)
    local z = count > 2 and float_bits(to_float(v.z)) or 0
    return float_bits(to_float(v.x)), float_bits(to_float(v.y)), z, 0
  end
  function t.join(lo0, hi0, lo1, hi1)
    if hi1 ~= 0 or (count == 2 and lo1 ~= 0) then return nil end
    return vector(float_of(lo0), float_of(hi0), float_of(lo1))
  end
  return t
end

-- ---- the variables -----------------------------------------------------------------------

-- The word stored for the halves lo, hi in the variable of handle: their sum with its key.
local function encoded(handle, lo, hi)
  local klo, khi = halves(key_for(handle))
  return add64(lo, hi, klo, khi)
end

-- The halves of the value word in the variable of handle, or nil when the read failed.
local function read_word(handle)
  local wlo, whi = halves(lib.GetHushData(handle))
  if wlo == 0 and whi == 0 then return nil end
  local klo, khi = halves(key_for(handle))
  return sub64(wlo, whi, klo, khi)
end

local function store(handle, wlo, whi)
  return lib.SetHushData(handle, joined(int64_t, wlo, whi)) ~= 0
end

-- Stores the halves of word i of a value. Where the encoded word is 0, which would read
-- as a failure, the word goes into a new variable, whose key differs, and the old one is
-- released.
local function write_word(self, handles, i, lo, hi)
  local handle = handles[i]
  local wlo, whi = encoded(handle, lo, hi)
  if wlo ~= 0 or whi ~= 0 then return store(handle, wlo, whi) end
  for _ = 1, 4 do
    local fresh = lib.CreateHushData(self._kind)
    if fresh == 0 then return false end
    wlo, whi = encoded(fresh, lo, hi)
    if (wlo ~= 0 or whi ~= 0) and store(fresh, wlo, whi) then
      lib.ReleaseHushData(handle)
      handles[i] = fresh
      return true
    end
    lib.ReleaseHushData(fresh)
  end
  return false
end

-- The halves of the stored value, or nil when a read failed or found words no write of
-- the type makes.
local function read(self, handles)
  local lo0, hi0 = read_word(handles[0])
  if lo0 == nil then return nil end
  local lo1, hi1 = 0, 0
  if self._type.words == 2 then
    lo1, hi1 = read_word(handles[1])
    if lo1 == nil then return nil end
  end
  if self._type.join(lo0, hi0, lo1, hi1) == nil then return nil end
  return lo0, hi0, lo1, hi1
end

-- Sets the decoy back to the halves of the true value if it differs; says whether it did.
local function restore_decoy(self, lo0, hi0, lo1, hi1)
  local decoy = self._decoy
  if decoy == nil or lo0 == nil then return false end
  if decoy[0] == lo0 and decoy[1] == hi0 and decoy[2] == lo1 and decoy[3] == hi1 then return false end
  decoy[0], decoy[1], decoy[2], decoy[3] = lo0, hi0, lo1, hi1
  return true
end

-- Stores every word of the value of these halves, and the decoy.
local function write(self, handles, lo0, hi0, lo1, hi1)
  if not write_word(self, handles, 0, lo0, hi0) then return false end
  if self._type.words == 2 and not write_word(self, handles, 1, lo1, hi1) then return false end
  local decoy = self._decoy
  if decoy ~= nil then decoy[0], decoy[1], decoy[2], decoy[3] = lo0, hi0, lo1, hi1 end
  return true
end

-- A variable's number, 1 up to the type's count (default 1), as an index from 0.
local function variable_index(t, index)
  if index == nil then return 0 end
  if index ~= 1 and index ~= t.words then error("hush." .. t.name .. " has variables 1 to " .. t.words, 3) end
  return index - 1
end

-- The word an object of type t stores for value in its variable number index (1 or 2)
-- when that variable's handle is handle.
local function word_for(t, value, handle, index)
  local lo0, hi0, lo1, hi1 = t.split(t.check(value))
  if variable_index(t, index) == 1 then lo0, hi0 = lo1, hi1 end
  return joined(uint64_t, encoded(handle, lo0, hi0))
end

-- Releases the handles of an object that the garbage collector found unreachable,
-- unless release_all retired it since.
local function finalize(handles, count, made_at)
  for i = 0, count - 1 do
    if handles[i] ~= 0 and made_at == release_all_count and lib ~= nil then lib.ReleaseHushData(handles[i]) end
    handles[i] = 0
  end
end

local Variable = {}
Variable.__index = Variable

-- The handles of a live object, nil for a closed or retired one (whose decoy is cleared).
local function live_handles(self)
  local handles = self._handles
  if self._made_at == release_all_count and handles[0] ~= 0 then return handles end
  if self._decoy ~= nil then ffi.fill(self._decoy, 16) end
  return nil
end

function Variable:valid()
  return live_handles(self) ~= nil
end

-- The handle of variable index (default 1; 2 is a Vector3's second), for the C functions
-- (int64_t; 0 when closed or retired). Still owned by the object. It changes in the one
-- case in 2^64 where a write moves to a new variable.
function Variable:handle(index)
  local i = variable_index(self._type, index)
  local handles = live_handles(self)
  if handles == nil then return int64_t(0) end
  return handles[i]
end

-- Whether the object keeps a decoy.
function Variable:has_decoy()
  return self._decoy ~= nil
end

-- Reports a changed decoy and then a failure, after the call is over; gives done.
local function finish(self, handles, done, operation, decoy_changed)
  if decoy_changed then report(self, handles[0], "decoy") end
  if not done then report(self, handles[0], operation) end
  return done
end

-- The value, or nil: when the object is closed or retired (not reported), or when the
-- read failed (reported as "read").
function Variable:try_get()
  local handles = live_handles(self)
  if handles == nil then return nil end
  local lo0, hi0, lo1, hi1 = read(self, handles)
  local changed = restore_decoy(self, lo0, hi0, lo1, hi1)
  finish(self, handles, lo0 ~= nil, "read", changed)
  if lo0 == nil then return nil end
  return self._type.join(lo0, hi0, lo1, hi1)
end

-- The value; 0 (false for Bool, a zero vector) when try_get() would give nil.
function Variable:get()
  local value = self:try_get()
  if value == nil then return self._type.zero() end
  return value
end

local function refused(self)
  self._last_write_ok = false
  return false
end

-- Stores value; true on success. A failure on a live object (its variable was released
-- behind it, or its memory no longer decodes) is reported. A decoyed object first reads
-- the value it replaces, to compare its decoy with it; a failed read there changes
-- nothing, the value is stored over it as without a decoy.
function Variable:set(value)
  local t = self._type
  value = t.check(value)
  local handles = live_handles(self)
  if handles == nil then return refused(self) end
  local changed = self._decoy ~= nil and restore_decoy(self, read(self, handles))
  self._last_write_ok = write(self, handles, t.split(value))
  return finish(self, handles, self._last_write_ok, "set", changed)
end

local Number = setmetatable({}, {__index = Variable})
Number.__index = Number

local function step(self, x, add, operation)
  local t = self._type
  x = t.operand(x)
  local handles = live_handles(self)
  if handles == nil then return refused(self) end
  local lo0, hi0 = read(self, handles)
  if lo0 == nil then
    self._last_write_ok = false
    return finish(self, handles, false, operation, false)
  end
  local changed = restore_decoy(self, lo0, hi0, 0, 0)
  self._last_write_ok = write(self, handles, t.step(lo0, hi0, x, add))
  return finish(self, handles, self._last_write_ok, operation, changed)
end

-- Stores the stored value + x (- x) after the read verified it; true on success. On a
-- failed read nothing is written and the failure is reported.
function Number:add(x) return step(self, x, true, "add") end
function Number:sub(x) return step(self, x, false, "sub") end

-- Whether the last set, add or sub succeeded; true before the first.
function Variable:last_write_ok()
  return self._last_write_ok
end

-- Releases the variables now; a second close, or one of a retired object, does nothing.
function Variable:close()
  local handles = self._handles
  for i = 0, self._type.words - 1 do
    if self._made_at == release_all_count and handles[i] ~= 0 then lib.ReleaseHushData(handles[i]) end
    handles[i] = 0
  end
  if self._decoy ~= nil then ffi.fill(self._decoy, 16) end
  ffi.gc(handles, nil)
end

function Variable:__tostring()
  return "hush." .. self._type.name .. "(" .. (self:valid() and "live" or "closed") .. ")"
end

-- The options of a constructor: a kind, or a table {kind = 1|2|3, decoy = true|false}.
local function options_of(options)
  if options == nil or type(options) == "number" then return options or 1, false end
  if type(options) ~= "table" then error("hush: the second argument is a kind or a table of options", 3) end
  return options.kind or 1, options.decoy == true
end

-- A constructor of one type: T(initial, options) and T.new(initial, options), both giving
-- a new object holding initial (default 0, false or a zero vector) in variables of kind
-- 1, 2 or 3 (default 1), or nil when the library could not make or write them. options is
-- the kind, or a table {kind = ..., decoy = true}.
local function value_class(t, base)
  local class = setmetatable({}, {__index = base})
  class.__index = class
  class.__tostring = Variable.__tostring

  function class.new(initial, options)
    if initial == nil then initial = t.zero() end
    local value = t.check(initial)
    local kind, decoyed = options_of(options)
    if kind ~= 1 and kind ~= 2 and kind ~= 3 then error("hush: the kind is 1, 2 or 3", 2) end
    local c = library()
    local count, made_at = t.words, release_all_count
    local handles = ffi.gc(handles_t(count), function(h) finalize(h, count, made_at) end)
    local self = setmetatable({_handles = handles, _kind = kind, _made_at = made_at, _type = t,
                               _last_write_ok = true, _decoy = decoyed and ffi.new("uint32_t[4]") or nil},
                              class)
    for i = 0, count - 1 do
      handles[i] = c.CreateHushData(kind)
      if handles[i] == 0 then
        self:close()
        return nil
      end
    end
    if not write(self, handles, t.split(value)) then
      self:close()
      return nil
    end
    return self
  end

  -- The word an object of this type stores for value in its variable number index
  -- (default 1) when that variable's handle is handle.
  function class.word_for(value, handle, index)
    return word_for(t, value, handle, index)
  end

  return setmetatable(class, {__index = base, __call = function(_, ...) return class.new(...) end})
end

hush.Int32 = value_class(integer_type("Int32", 32, true), Number)
hush.UInt32 = value_class(integer_type("UInt32", 32, false), Number)
hush.Int64 = value_class(integer_type("Int64", 64, true), Number)
hush.UInt64 = value_class(integer_type("UInt64", 64, false), Number)
hush.Double = value_class(floating_type("Double", false), Number)
hush.Float = value_class(floating_type("Float", true), Number)
hush.Bool = value_class(bool_type, Variable)
hush.Vector2 = value_class(vector_type("Vector2", {"x", "y"}), Variable)
hush.Vector3 = value_class(vector_type("Vector3", {"x", "y", "z"}), Variable)

return hush
