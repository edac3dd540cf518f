#pragma once
// Which glibc runs the tests: some locales changed between its versions (el_GR's clock became a
// 24-hour one in 2.41).
#include <cstdio>
#include <gnu/libc-version.h>

inline bool GlibcSince(int major, int minor)
{
    int a = 0;
    int b = 0;
    if (std::sscanf(gnu_get_libc_version(), "%d.%d", &a, &b) != 2)
        return false;
    return a > major || (a == major && b >= minor);
}
