#pragma once

#include <cmath>

namespace sool
{
inline constexpr float tenOverLn10 = 4.34294481903252f;

// 10 log10 (x) through logf, several times quicker than glibc's log10f; the two differ only in
// the last bits of the float.
inline float powerToDb (float x) noexcept { return tenOverLn10 * std::log (x); }
} // namespace sool
