/*
 * Backs the game's console with strings: input is read from a held copy, and output is appended to
 * another once sent from its buffer.
 */
#include "memoria.h"

namespace apoio {

namespace {

void acrescentarAString(void* alvo, const char* dados, long tamanho) {
    static_cast<std::string*>(alvo)->append(dados, static_cast<std::size_t>(tamanho));
}

}  // namespace

ConsolaDeMemoria::ConsolaDeMemoria(std::string entrada, long porLeitura)
    : dados_(std::move(entrada)), registos_(std::make_unique<Registos>()) {
    // Points into dados_, so that string must stay unchanged while input is read.
    memoria_ = Memoria{dados_.data(), static_cast<long>(dados_.size()), porLeitura};
    abrirSaida(registos_->saida, acrescentarAString, &escrito_);
    abrirEntradaMemoria(registos_->entrada, memoria_, &registos_->saida);
}

const std::string& ConsolaDeMemoria::texto() {
    enviar(registos_->saida);
    return escrito_;
}

}  // namespace apoio
