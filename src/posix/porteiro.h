// The porteiro: a small process that keeps the file system for the game.
// Started before the game confines itself, it keeps the one right the
// confined game gives up, opening a file by its name, for one name only:
// the score file's. Over a socketpair, the game asks it for one of four
// acts on that file and gets back a descriptor or an errno. It takes no
// other request, never reads the file's contents, makes only the few
// system calls those acts need, and ends with the game (the game's end of
// the socket closes, with the game, in any way it ends).
//
// Without a porteiro (it could not be started, or the game is not
// confined: the module tests, the fuzzers), each act is done in the
// game's own process, by the same code.
#pragma once

#include <cstdint>

// The acts, each on the score file the porteiro was started for.
enum class Pedido : std::uint32_t {
    AbrirParaLer = 1,          // the file, open for reading
    AbrirParaAcrescentar = 2,  // the file, open for appending: made, exclusively, if missing
    SincronizarNome = 3,       // given the file: its name synced to the disk, and still leading to it
    RemoverCriado = 4,         // given the file: removed, if the porteiro made it and it is still empty
};

// A request, as it goes over the socket; beside it, for the acts that take
// one, the file's descriptor.
struct Pergunta {
    std::uint32_t pedido;  // a Pedido
};

// The answer to one act, as it comes back; beside it, for an opening, the
// new descriptor, and after it, once the porteiro has closed its own copy,
// one byte more.
struct Resposta {
    std::int32_t erro;  // 0 once done; otherwise the errno that says why not
    bool legivel;       // an opening for appending: the file's bytes can be read back
    bool criado;        // an opening for appending: it made the file
};

// Opens the working folder, whose names the saves sync: once, at start-up.
void abrirPastaDeTrabalho();

// Starts the porteiro for the file named ficheiro, in the working folder;
// false if it cannot be started (no process or descriptor to spare). The
// game then keeps no folder of its own.
bool iniciarPorteiro(const char* ficheiro);

// The porteiro's own confinement, as it starts (confinar.cpp): no new
// privileges, and only the system calls its acts make.
void confinarPorteiro();

// At the game's end: the porteiro is let go, and waited for until it has
// ended, so that nothing of the game's still holds its folder once the game
// has gone (an unmount right after it succeeds).
void terminarPorteiro();

// The porteiro's process, for the game's filter to let it wait for that
// one; 0 without a porteiro.
int processoDoPorteiro();

// No descriptor handed over, for the acts that take none.
constexpr int SEM_DESCRITOR = -1;

// Asks for one act on the file named ficheiro, handing it descritor (the
// open file, for the acts that take one; SEM_DESCRITOR otherwise). An opening answers
// with the new descriptor; every act answers -1 when it was not done, with
// errno (and resposta.erro) saying why. With a porteiro, a name other than
// the one it was started for is refused (EPERM).
int pedir(const char* ficheiro, Pedido pedido, int descritor, Resposta& resposta);

// The porteiro's own loop, on its end of the socket: each request read is
// answered, in turn, until the game's end closes. Never returns.
[[noreturn]] void servir(int socket, const char* ficheiro);
