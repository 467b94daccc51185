// Preloaded into the game by the tests: time() answers the seconds given in
// QUIMBERLOSTAN_HORA, so the generator's seed, and with it the fleet, is known.
#include <cstdlib>
#include <ctime>

extern "C" std::time_t time(std::time_t* destino) {
    const char* hora = std::getenv("QUIMBERLOSTAN_HORA");
    const std::time_t agora = hora != nullptr ? std::strtoll(hora, nullptr, 10) : 0;
    if (destino != nullptr) *destino = agora;
    return agora;
}
