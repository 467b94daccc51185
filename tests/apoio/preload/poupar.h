// For the preloads that keep files of their own open in the game: before it
// confines itself, the game closes every descriptor it was started with
// past the standard three (close_range). A preload's stand-in for
// close_range closes the range around its own, which stay open.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

template <std::size_t N>
int fecharEmVolta(unsigned primeiro, unsigned ultimo, int modos, const int (&proprios)[N]) {
    static const auto real = reinterpret_cast<int (*)(unsigned, unsigned, int)>(dlsym(RTLD_NEXT, "close_range"));
    int ordenados[N];
    std::copy(proprios, proprios + N, ordenados);
    std::sort(ordenados, ordenados + N);
    unsigned de = primeiro;
    for (const int d : ordenados) {
        if (d < 0 || static_cast<unsigned>(d) < de || static_cast<unsigned>(d) > ultimo) continue;
        if (static_cast<unsigned>(d) > de && real(de, static_cast<unsigned>(d) - 1, modos) != 0) return -1;
        de = static_cast<unsigned>(d) + 1;
    }
    return de > ultimo ? 0 : real(de, ultimo, modos);
}
