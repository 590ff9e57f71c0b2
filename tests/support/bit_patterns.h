// The bit patterns worth writing in each view, shared by every suite that tries them:
// the reference model and the fuzzer, the read and write tests, the encoding tests
// and the black-box suite.
#pragma once

#include <cstdint>

namespace hush::test {

// Every class of binary64 value: zeros, infinities, quiet and signalling NaNs with
// payloads and both signs, subnormals, normal extremes, and values whose sums round.
inline constexpr std::uint64_t kDoublePatterns[] = {
    0x0000000000000000ULL, 0x8000000000000000ULL,  // +0.0, -0.0
    0x7ff0000000000000ULL, 0xfff0000000000000ULL,  // +inf, -inf
    0x7ff8000000000000ULL, 0xfff8000000000000ULL,  // quiet NaNs, no payload
    0x7ff8000000000abcULL, 0xfffc0000deadbeefULL,  // quiet NaNs with payloads
    0x7ff0000000000001ULL, 0xfff4000000001234ULL,  // signalling NaNs with payloads
    0x7fffffffffffffffULL, 0xffffffffffffffffULL,  // largest payloads
    0x0000000000000001ULL, 0x8000000000000001ULL,  // smallest subnormals
    0x000fffffffffffffULL, 0x800fffffffffffffULL,  // largest subnormals
    0x0010000000000000ULL, 0x8010000000000000ULL,  // smallest normals
    0x7fefffffffffffffULL, 0xffefffffffffffffULL,  // largest finite
    0x3ff0000000000000ULL, 0xbff0000000000000ULL,  // 1.0, -1.0
    0x3fe0000000000000ULL, 0x4170000000000000ULL,  // 0.5, 2^24
    0x4340000000000000ULL, 0x3cb0000000000000ULL,  // 2^53, 2^-52
    0x3fb999999999999aULL, 0x400921fb54442d18ULL,  // 0.1, pi
};

inline constexpr std::uint32_t kFloatPatterns[] = {
    0x00000000u, 0x80000000u,  // +0.0f, -0.0f
    0x7f800000u, 0xff800000u,  // +inf, -inf
    0x7fc00000u, 0xffc00000u,  // quiet NaNs, no payload
    0x7fc00abcu, 0xffe0beefu,  // quiet NaNs with payloads
    0x7f800001u, 0xffa01234u,  // signalling NaNs with payloads
    0x7fffffffu, 0xffffffffu,  // largest payloads
    0x00000001u, 0x80000001u,  // smallest subnormals
    0x007fffffu, 0x807fffffu,  // largest subnormals
    0x00800000u, 0x80800000u,  // smallest normals
    0x7f7fffffu, 0xff7fffffu,  // largest finite
    0x3f800000u, 0xbf800000u,  // 1.0f, -1.0f
    0x3fc00000u, 0x4b800000u,  // 1.5f, 2^24
    0x34000000u, 0x3dcccccdu,  // 2^-23, 0.1f
};

// Integers at the edges of wrapping, and words that another view reads as something
// special (a float's bits under a non-zero high half, a double's bits).
inline constexpr std::uint64_t kIntegerPatterns[] = {
    0x0000000000000000ULL, 0x0000000000000001ULL,
    0xffffffffffffffffULL, 0x7fffffffffffffffULL,
    0x8000000000000000ULL, 0x00000000ffffffffULL,
    0x0000000100000000ULL, 0x0000000080000000ULL,
    0xffffffff80000000ULL, 0x000000013f800000ULL /* 2^32 + bits of 1.0f */,
    0xdeadbeef7fc00001ULL, 0x000000007f800001ULL,
    0x3ff0000000000000ULL, 0x7ff4000000000abcULL,
    0x0123456789abcdefULL, 0xfedcba9876543210ULL,
    0x000000003fc00000ULL /* bits of 1.5f, high half zero */,
};

}  // namespace hush::test
