// What the POSIX side's files share.
#pragma once

#include <cerrno>

// The longest name of a file within its folder, terminator included.
constexpr int TAM_NOME_NA_PASTA = 256;

// Whether a sync (or any call that answers 0 when done) succeeded, tried
// again for as long as it is interrupted.
template <typename Chamada>
bool semInterrupcao(Chamada chamada) {
    for (;;) {
        if (chamada() == 0) return true;
        if (errno != EINTR) return false;
    }
}
