// What the POSIX side's files share.
#pragma once

#include <cerrno>

// The longest name of a file within its folder, terminator included.
constexpr int TAM_NOME_NA_PASTA = 256;

// What a call answers once it is not interrupted: it is made again for as
// long as it fails with EINTR. (A call that fails answers -1, errno saying
// why.)
template <typename Chamada>
auto repetidaSeInterrompida(Chamada chamada) {
    for (;;) {
        const auto resultado = chamada();
        if (resultado >= 0 || errno != EINTR) return resultado;
    }
}

// Whether a sync (or any call that answers 0 when done) succeeded, tried
// again for as long as it is interrupted.
template <typename Chamada>
bool semInterrupcao(Chamada chamada) {
    return repetidaSeInterrompida(chamada) == 0;
}
