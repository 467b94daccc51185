#include "sistema.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// After a descriptor said it would block (someone made standard input or
// output non-blocking): waits until it is ready; false if it never will be.
bool esperarPronto(int descritor, short evento) {
    pollfd pedido{descritor, evento, 0};
    for (;;) {
        const int prontos = poll(&pedido, 1, -1);
        if (prontos > 0) return (pedido.revents & POLLNVAL) == 0;
        if (prontos < 0 && errno != EINTR) return false;
    }
}

bool ehRegular(int descritor) {
    struct stat estado;
    return fstat(descritor, &estado) == 0 && S_ISREG(estado.st_mode);
}

// Whether caminho names something that is not a regular file. A FIFO or a
// device must not even be opened: opening a FIFO waits for a writer, and
// opening a device may do things of its own.
bool existeENaoERegular(const char* caminho) {
    struct stat estado;
    return stat(caminho, &estado) == 0 && !S_ISREG(estado.st_mode);
}

// Opening never waits, and a terminal never becomes the controlling one.
constexpr int SEM_ESPERA = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Cuts the last tamanho bytes off the file, but only if they are the bytes
// given: whatever another game appended since must stay.
void cortarSeTerminaCom(const Anexo& anexo, const char* dados, long tamanho) {
    char fimDoFicheiro[128];
    struct stat estado;
    if (!anexo.legivel || tamanho > static_cast<long>(sizeof fimDoFicheiro) ||
        fstat(anexo.descritor, &estado) != 0 || estado.st_size < tamanho)
        return;
    const off_t inicio = estado.st_size - tamanho;
    if (pread(anexo.descritor, fimDoFicheiro, static_cast<std::size_t>(tamanho), inicio) !=
            tamanho ||
        std::memcmp(fimDoFicheiro, dados, static_cast<std::size_t>(tamanho)) != 0)
        return;
    (void)!ftruncate(anexo.descritor, inicio);  // nothing more can be done if this fails too
}

}  // namespace

void prepararProcesso() { std::signal(SIGXFSZ, SIG_IGN); }

long lerDescritor(int descritor, char* destino, long capacidade) {
    for (;;) {
        const ssize_t lidos = read(descritor, destino, static_cast<std::size_t>(capacidade));
        if (lidos >= 0) return static_cast<long>(lidos);
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && esperarPronto(descritor, POLLIN)) continue;
        return -1;
    }
}

void escreverDescritor(int descritor, const char* dados, long tamanho) {
    while (tamanho > 0) {
        const ssize_t escritos = write(descritor, dados, static_cast<std::size_t>(tamanho));
        if (escritos > 0) {
            dados += escritos;
            tamanho -= escritos;
        } else if (escritos < 0 && errno == EINTR) {
            continue;
        } else if (escritos < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   esperarPronto(descritor, POLLOUT)) {
            continue;
        } else {
            return;  // the output is gone; the game goes on without it
        }
    }
}

int abrirParaLer(const char* caminho) {
    if (existeENaoERegular(caminho)) return -1;
    const int descritor = open(caminho, O_RDONLY | SEM_ESPERA);
    // Checked again on what was opened: the name may have changed in between.
    if (descritor >= 0 && !ehRegular(descritor)) {
        close(descritor);
        return -1;
    }
    return descritor;
}

void fecharDescritor(int descritor) { close(descritor); }

Anexo abrirParaAcrescentar(const char* caminho) {
    if (existeENaoERegular(caminho)) return {-1, false};
    const int modos = O_APPEND | O_CREAT | SEM_ESPERA;
    Anexo anexo{open(caminho, O_RDWR | modos, 0666), true};
    // A file the player may write but not read still takes the line.
    if (anexo.descritor < 0 && errno == EACCES) anexo = {open(caminho, O_WRONLY | modos, 0666), false};
    if (anexo.descritor >= 0 && !ehRegular(anexo.descritor)) {
        close(anexo.descritor);
        anexo.descritor = -1;
    }
    return anexo;
}

int ultimoByte(const Anexo& anexo) {
    struct stat estado;
    unsigned char ultimo = 0;
    if (!anexo.legivel || fstat(anexo.descritor, &estado) != 0 || estado.st_size == 0 ||
        pread(anexo.descritor, &ultimo, 1, estado.st_size - 1) != 1)
        return -1;
    return ultimo;
}

bool acrescentar(const Anexo& anexo, const char* dados, long tamanho) {
    // One write: with O_APPEND the kernel puts it whole at the end, so lines
    // from games saving at the same moment never mix.
    ssize_t escritos;
    do {
        escritos = write(anexo.descritor, dados, static_cast<std::size_t>(tamanho));
    } while (escritos < 0 && errno == EINTR);
    if (escritos == tamanho) return true;
    // A full disk or a file-size limit took only part of the line.
    if (escritos > 0) cortarSeTerminaCom(anexo, dados, static_cast<long>(escritos));
    return false;
}

bool fecharAnexo(Anexo& anexo) {
    const bool fechado = close(anexo.descritor) == 0;
    anexo.descritor = -1;
    return fechado;
}
