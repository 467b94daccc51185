// Preloaded into the game by the tests: once standard input has been read
// for the first time, every heap allocation fails and is counted. At exit
// "<reads of standard input> <allocations refused>" is written to the file
// named in QUIMBERLOSTAN_ALOCACOES.
// The game may call read through its checked form; both are caught below.
#undef _FORTIFY_SOURCE
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "poupar.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

bool armado = false;
unsigned long leituras = 0;
unsigned long contadas = 0;

ssize_t lerContando(int descritor, void* destino, std::size_t tamanho) {
    if (descritor == 0) {
        armado = true;
        ++leituras;
    }
    return syscall(SYS_read, descritor, destino, tamanho);
}

bool recusar() {
    if (!armado) return false;
    ++contadas;
    errno = ENOMEM;
    return true;
}

// The report is opened as the game starts, before it confines itself to
// its folder, and written as it ends.
int relatorio = -1;

__attribute__((constructor)) void abrirRelatorio() {
    if (const char* ficheiro = std::getenv("QUIMBERLOSTAN_ALOCACOES"))
        relatorio = open(ficheiro, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

__attribute__((destructor)) void relatar() {
    if (relatorio < 0) return;
    char texto[48];
    const int n = std::snprintf(texto, sizeof texto, "%lu %lu\n", leituras, contadas);
    if (n > 0) (void)!write(relatorio, texto, static_cast<std::size_t>(n));
    close(relatorio);
}

}  // namespace

extern "C" {

ssize_t read(int descritor, void* destino, std::size_t tamanho) {
    return lerContando(descritor, destino, tamanho);
}
ssize_t __read_chk(int descritor, void* destino, std::size_t tamanho, std::size_t) {
    return lerContando(descritor, destino, tamanho);
}

void* malloc(std::size_t n) { return recusar() ? nullptr : __libc_malloc(n); }
void* calloc(std::size_t n, std::size_t t) { return recusar() ? nullptr : __libc_calloc(n, t); }
void* realloc(void* p, std::size_t n) { return recusar() ? nullptr : __libc_realloc(p, n); }
void* memalign(std::size_t a, std::size_t n) { return recusar() ? nullptr : __libc_memalign(a, n); }
void* aligned_alloc(std::size_t a, std::size_t n) { return memalign(a, n); }
int posix_memalign(void** p, std::size_t a, std::size_t n) {
    if (recusar()) return ENOMEM;
    *p = __libc_memalign(a, n);
    return *p != nullptr ? 0 : ENOMEM;
}
void free(void* p) { __libc_free(p); }

// Its report stays open through the game's closing of what it was started with.
int close_range(unsigned primeiro, unsigned ultimo, int modos) {
    const int proprios[] = {relatorio};
    return fecharEmVolta(primeiro, ultimo, modos, proprios);
}
}
