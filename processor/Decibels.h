#pragma once

#include <cmath>

namespace sool
{
// 10 log10 (x) through logf, several times quicker than glibc's log10f; the two differ only in
// the last bits of the float.
inline float powerToDb (float x) noexcept
{
    constexpr float tenOverLn10 = 4.34294481903252f;
    return tenOverLn10 * std::log (x);
}
} // namespace sool
