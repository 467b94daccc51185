// The game's console over memory, for the tests of its modules.
#pragma once

#include <memory>
#include <string>

#include "consola.h"

namespace apoio {

// The game's own console records over memory: the input is handed out at
// most porLeitura bytes at a time (all at once if 0), and the output is
// collected in a string.
class ConsolaDeMemoria {
public:
    explicit ConsolaDeMemoria(std::string entrada = "", long porLeitura = 0);
    ConsolaDeMemoria(const ConsolaDeMemoria&) = delete;
    ConsolaDeMemoria& operator=(const ConsolaDeMemoria&) = delete;

    Entrada& entrada() { return registos_->entrada; }
    Saida& saida() { return registos_->saida; }
    // Everything written so far, sent from the buffer first.
    const std::string& texto();

private:
    struct Registos {
        Entrada entrada;
        Saida saida;
    };
    std::string dados_;
    Memoria memoria_{};
    std::string escrito_;
    std::unique_ptr<Registos> registos_;  // a few dozen KiB: kept off the stack
};

// What a call writes on a console of its own.
template <typename Funcao>
std::string escritoPor(Funcao funcao) {
    ConsolaDeMemoria consola;
    funcao(consola.saida());
    return consola.texto();
}

}  // namespace apoio
