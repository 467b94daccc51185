#include "sistema.h"

#include <cstring>

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

namespace {

HANDLE comoHandle(int descritor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descritor)); }

// A descriptor for a handle to a file on disk; -1, with the handle closed,
// for anything else (a directory, a pipe, a device such as CON or NUL).
int soFicheiroEmDisco(HANDLE handle, int modo) {
    if (handle == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION informacao;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &informacao) ||
        (informacao.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return -1;
    }
    const int descritor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), modo | _O_BINARY);
    if (descritor < 0) CloseHandle(handle);
    return descritor;
}

constexpr DWORD PARTILHA = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

long long tamanhoDe(HANDLE handle) {
    LARGE_INTEGER tamanho;
    return GetFileSizeEx(handle, &tamanho) ? tamanho.QuadPart : -1;
}

// Reads tamanho bytes at posicao without moving anything; false if short.
bool lerEm(HANDLE handle, long long posicao, char* destino, DWORD tamanho) {
    OVERLAPPED onde{};
    onde.Offset = static_cast<DWORD>(posicao & 0xFFFFFFFF);
    onde.OffsetHigh = static_cast<DWORD>(posicao >> 32);
    DWORD lidos = 0;
    return ReadFile(handle, destino, tamanho, &lidos, &onde) && lidos == tamanho;
}

// Cuts the last tamanho bytes off the file, but only if they are the bytes
// given. The appending handle may not change the file's length, so a second
// one, opened for writing, does the cut.
void cortarSeTerminaCom(const Anexo& anexo, const char* dados, long tamanho) {
    char fimDoFicheiro[128];
    const HANDLE handle = comoHandle(anexo.descritor);
    const long long total = tamanhoDe(handle);
    if (!anexo.legivel || tamanho > static_cast<long>(sizeof fimDoFicheiro) || total < tamanho ||
        !lerEm(handle, total - tamanho, fimDoFicheiro, static_cast<DWORD>(tamanho)) ||
        std::memcmp(fimDoFicheiro, dados, static_cast<std::size_t>(tamanho)) != 0)
        return;
    const HANDLE escrita = CreateFileA(anexo.caminho, GENERIC_WRITE, PARTILHA, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (escrita == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER corte;
    corte.QuadPart = total - tamanho;
    if (SetFilePointerEx(escrita, corte, nullptr, FILE_BEGIN)) SetEndOfFile(escrita);
    CloseHandle(escrita);
}

}  // namespace

// Standard input and output stay in text mode: a line break reaches the
// console as CRLF, and a CRLF typed or piped in arrives as one line break.
// Windows has no file-size signal.
void prepararProcesso() {}

long lerDescritor(int descritor, char* destino, long capacidade) {
    return _read(descritor, destino, static_cast<unsigned>(capacidade));
}

void escreverDescritor(int descritor, const char* dados, long tamanho) {
    while (tamanho > 0) {
        const int escritos = _write(descritor, dados, static_cast<unsigned>(tamanho));
        if (escritos <= 0) return;  // the output is gone; the game goes on without it
        dados += escritos;
        tamanho -= escritos;
    }
}

int abrirParaLer(const char* caminho) {
    return soFicheiroEmDisco(CreateFileA(caminho, GENERIC_READ, PARTILHA, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr),
                             _O_RDONLY);
}

void fecharDescritor(int descritor) { _close(descritor); }

Anexo abrirParaAcrescentar(const char* caminho) {
    // A handle with append access alone: Windows then puts every write whole
    // at the end of the file, so lines from games saving at once never mix.
    HANDLE handle = CreateFileA(caminho, FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                PARTILHA, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool legivel = true;
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        handle = CreateFileA(caminho, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, PARTILHA, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        legivel = false;
    }
    return {soFicheiroEmDisco(handle, _O_APPEND), legivel, caminho};
}

int ultimoByte(const Anexo& anexo) {
    const HANDLE handle = comoHandle(anexo.descritor);
    const long long tamanho = tamanhoDe(handle);
    char ultimo = 0;
    if (!anexo.legivel || tamanho <= 0 || !lerEm(handle, tamanho - 1, &ultimo, 1)) return -1;
    return static_cast<unsigned char>(ultimo);
}

bool acrescentar(const Anexo& anexo, const char* dados, long tamanho) {
    DWORD escritos = 0;
    const bool ok = WriteFile(comoHandle(anexo.descritor), dados, static_cast<DWORD>(tamanho),
                              &escritos, nullptr);
    if (ok && escritos == static_cast<DWORD>(tamanho)) return true;
    if (escritos > 0) cortarSeTerminaCom(anexo, dados, static_cast<long>(escritos));
    return false;
}

bool fecharAnexo(Anexo& anexo) {
    const bool fechado = _close(anexo.descritor) == 0;
    anexo.descritor = -1;
    return fechado;
}

#else

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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
    if (existeENaoERegular(caminho)) return {-1, false, caminho};
    const int modos = O_APPEND | O_CREAT | SEM_ESPERA;
    Anexo anexo{open(caminho, O_RDWR | modos, 0666), true, caminho};
    // A file the player may write but not read still takes the line.
    if (anexo.descritor < 0 && errno == EACCES) anexo = {open(caminho, O_WRONLY | modos, 0666), false, caminho};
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

#endif
