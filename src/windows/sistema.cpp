// The operating system as Windows offers it. One job a section, in the
// order sistema.h gives them, as posix/sistema.cpp has them: start-up and
// the locale, the console's descriptors, the locks, the opening, and the
// durable append. Each section opens with its public functions; its
// helpers follow, declared at its top.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <cstring>

#include "sistema.h"

// ------------------------------------------------ what the sections share

namespace {

HANDLE comoHandle(int descritor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descritor)); }

// Others may read, write and rename the file while the game has it open.
constexpr DWORD PARTILHA = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file's length; -1 if it cannot be told.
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

}  // namespace

// ---------------------------------------------------- start-up and locale

// Standard input and output stay in text mode: a line break reaches the
// console as CRLF, and a CRLF typed or piped in arrives as one line break.
// Windows has no file-size signal, and a write to a pipe with no reader
// fails without one. NTFS journals a new name with the file: no folder is
// kept open for it, and the game starts nothing it must end.
void prepararProcesso() {}
void terminarProcesso() {}

// A console on the UTF-8 code page shows UTF-8. On any other code page, a
// name typed there arrives in that code page's bytes, and is shown back the
// same way: each byte is the character the code page gives it.
bool consolaEmUtf8() {
    const UINT pagina = GetConsoleOutputCP();
    return pagina == 0 || pagina == CP_UTF8;
}

char32_t caractereDaConsola(unsigned char byte) {
    const char origem = static_cast<char>(byte);
    wchar_t caractere = 0;
    if (MultiByteToWideChar(GetConsoleOutputCP(), MB_ERR_INVALID_CHARS, &origem, 1, &caractere, 1) != 1)
        return 0;
    return caractere;
}

// ------------------------------------------------- the console's descriptors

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

// --------------------------------------------------------------- the locks

namespace {
Trinco trancar(int descritor, bool exclusivo);
OVERLAPPED byteDoTrinco();
}  // namespace

Trinco trancarParaLer(int descritor) { return trancar(descritor, false); }

void largar(int descritor) {
    OVERLAPPED onde = byteDoTrinco();
    UnlockFileEx(comoHandle(descritor), 0, 1, 0, &onde);
}

namespace {

Trinco tentarTrinco(HANDLE handle, bool exclusivo, bool& naCatraca);

// Tries without blocking, then again every 10 ms, for as long as whoever
// has the lock is getting on with it: each change of the file's length
// starts the count again, and a lock held for ESPERA_PELO_TRINCO_MS with the
// file unchanged is a game that stalled. A handle or file system without
// locks gives up at once.
Trinco trancar(int descritor, bool exclusivo) {
    const HANDLE handle = comoHandle(descritor);
    bool naCatraca = false;
    long long tamanho = -1;  // the length when the count began
    ULONGLONG desde = 0;     // when it began
    for (bool primeira = true;; primeira = false) {
        const Trinco tentativa = tentarTrinco(handle, exclusivo, naCatraca);
        if (tentativa != Trinco::Ocupado) return tentativa;
        const long long agora = tamanhoDe(handle);
        if (primeira || agora != tamanho) {
            tamanho = agora;
            desde = GetTickCount64();
        } else if (GetTickCount64() - desde >= static_cast<ULONGLONG>(ESPERA_PELO_TRINCO_MS)) {
            return Trinco::Ocupado;
        }
        Sleep(10);
    }
}

// Windows locks are mandatory: a lock on the file's bytes would make other
// games' reads and writes fail. The lock is taken on one byte far beyond any
// real end of file instead, which only other lockers see. On a shared folder
// the SMB server keeps it, so games on different machines exclude each other.
OVERLAPPED byteDoTrinco() {
    OVERLAPPED onde{};
    onde.Offset = 0xFFFFFFFE;
    onde.OffsetHigh = 0x7FFFFFFF;
    return onde;
}

// The turnstile, the byte before it: a save takes it first, exclusively,
// and keeps it until it closes the file, so that while it waits for the
// lock byte no listing takes another; a listing only passes through it,
// and waits while a save has it. Older games, which lock the lock byte
// alone, exclude and are excluded there as before.
OVERLAPPED catraca() {
    OVERLAPPED onde = byteDoTrinco();
    onde.Offset = 0xFFFFFFFD;
    return onde;
}

// What a lock call that failed says: Ocupado, held by another just now, or
// SemSuporte, a handle or file system without locks.
Trinco porQueFalhou() {
    const DWORD erro = GetLastError();
    return erro == ERROR_LOCK_VIOLATION || erro == ERROR_IO_PENDING ? Trinco::Ocupado : Trinco::SemSuporte;
}

// One try: the turnstile (a save keeps it from its first success on, in
// naCatraca, as a second lock on the same bytes would fail), then the lock byte.
Trinco tentarTrinco(HANDLE handle, bool exclusivo, bool& naCatraca) {
    const DWORD modo = LOCKFILE_FAIL_IMMEDIATELY | (exclusivo ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!naCatraca) {
        OVERLAPPED porta = catraca();
        if (!LockFileEx(handle, modo, 0, 1, 0, &porta)) return porQueFalhou();
        if (exclusivo)
            naCatraca = true;
        else
            UnlockFileEx(handle, 0, 1, 0, &porta);
    }
    OVERLAPPED onde = byteDoTrinco();
    return LockFileEx(handle, modo, 0, 1, 0, &onde) ? Trinco::Tem : porQueFalhou();
}

}  // namespace

// ------------------------------------------------------------- the opening

namespace {
int soFicheiroEmDisco(HANDLE handle, int modo);
}  // namespace

// The name is opened as the system resolves it, links included, and
// whatever is not a file on a disk is refused once opened (sistema.h).
int abrirParaLer(const char* caminho) {
    return soFicheiroEmDisco(CreateFileA(caminho, GENERIC_READ, PARTILHA, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr),
                             _O_RDONLY);
}

void abrirParaAcrescentar(const char* caminho, FicheiroAberto& aberto) {
    // A handle with append access: Windows then puts every write at the end
    // of the file. The lock, not the handle, keeps two games' lines apart:
    // some implementations append as "take the size, write there".
    HANDLE handle = CreateFileA(caminho, FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                PARTILHA, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool legivel = true;
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        handle = CreateFileA(caminho, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, PARTILHA, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        legivel = false;
    }
    // NTFS journals the new name itself; no folder needs flushing for it.
    const bool criado = handle != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
    aberto.descritor = soFicheiroEmDisco(handle, _O_APPEND);
    aberto.legivel = legivel;
    aberto.criado = criado;
    aberto.nome = caminho;
    if (aberto.descritor < 0) return;
    // Under the lock, no other game is between its look at the last byte
    // and its append, nor cutting back a torn line of its own.
    aberto.trinco = trancar(aberto.descritor, true);
    aberto.tamanho = tamanhoDe(comoHandle(aberto.descritor));
}

long lerFicheiro(int descritor, char* destino, long capacidade) {
    return _read(descritor, destino, static_cast<unsigned>(capacidade));
}

// NTFS and ReFS keep a sparse file's holes as ranges that were never
// allocated; the next one that was is where the data goes on.
long long saltarBuraco(int descritor, long long posicao) {
    const HANDLE handle = comoHandle(descritor);
    const long long total = tamanhoDe(handle);
    if (total < 0) return posicao;
    if (posicao >= total) return -1;
    FILE_ALLOCATED_RANGE_BUFFER pedido{};
    pedido.FileOffset.QuadPart = posicao;
    pedido.Length.QuadPart = total - posicao;
    FILE_ALLOCATED_RANGE_BUFFER primeira{};
    DWORD devolvidos = 0;
    if (!DeviceIoControl(handle, FSCTL_QUERY_ALLOCATED_RANGES, &pedido, sizeof pedido, &primeira,
                         sizeof primeira, &devolvidos, nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return posicao;  // a file system that cannot tell: the zeros are read on

    if (devolvidos < sizeof primeira) return -1;  // nothing allocated past posicao
    const long long dados = primeira.FileOffset.QuadPart > posicao ? primeira.FileOffset.QuadPart : posicao;
    return _lseeki64(descritor, dados, SEEK_SET) == dados ? dados : posicao;
}

void fecharDescritor(int descritor) { _close(descritor); }

namespace {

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

}  // namespace

// ----------------------------------------------------- the durable append

namespace {
bool aindaEOMesmo(HANDLE handle, const char* caminho);
void cortarSeTerminaCom(const FicheiroAberto& aberto, const char* dados, long tamanho);
}  // namespace

FimDoFicheiro comoTermina(const FicheiroAberto& aberto) {
    const HANDLE handle = comoHandle(aberto.descritor);
    const long long tamanho = aberto.tamanho;
    if (tamanho == 0) return FimDoFicheiro::Vazio;
    char ultimo = 0;
    if (tamanho < 0 || !aberto.legivel || !lerEm(handle, tamanho - 1, &ultimo, 1))
        return FimDoFicheiro::Desconhecido;
    return ultimo == '\n' ? FimDoFicheiro::QuebraDeLinha : FimDoFicheiro::Outro;
}

// The save of sistema.h, in its order: the write, the flush that confirms
// it (NTFS journals the name with it), and the name still leading to the
// file written.
bool acrescentar(const FicheiroAberto& aberto, const char* dados, long tamanho) {
    const HANDLE handle = comoHandle(aberto.descritor);
    const bool trancado = aberto.trinco == Trinco::Tem;
    DWORD escritos = 0;
    const bool ok = WriteFile(handle, dados, static_cast<DWORD>(tamanho), &escritos, nullptr);
    // Only what the disk confirms is saved, and only while the name leads
    // to the file written: one renamed over it took the name.
    if (ok && escritos == static_cast<DWORD>(tamanho) && FlushFileBuffers(handle) && aindaEOMesmo(handle, aberto.nome))
        return true;
    // Unconfirmed, the line is taken back under the lock, so the error the
    // player sees is true.
    if (escritos > 0 && trancado) cortarSeTerminaCom(aberto, dados, static_cast<long>(escritos));
    return false;
}

void fecharParaAcrescentar(const FicheiroAberto& aberto, bool gravado) {
    const HANDLE handle = comoHandle(aberto.descritor);
    const bool apagar = !gravado && aberto.criado && aberto.trinco != Trinco::Ocupado && tamanhoDe(handle) == 0 &&
                        aindaEOMesmo(handle, aberto.nome);
    // Closing the handle lets go of its lock.
    _close(aberto.descritor);
    if (apagar) DeleteFileA(aberto.nome);  // a file this save made and could not use
}

namespace {

// Whether the name still leads to the file the handle has open: the same
// volume and the same file number.
bool aindaEOMesmo(HANDLE handle, const char* caminho) {
    BY_HANDLE_FILE_INFORMATION nosso, doNome;
    const HANDLE outro = CreateFileA(caminho, FILE_READ_ATTRIBUTES, PARTILHA, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (outro == INVALID_HANDLE_VALUE) return false;
    const bool iguais = GetFileInformationByHandle(handle, &nosso) && GetFileInformationByHandle(outro, &doNome) &&
                        nosso.dwVolumeSerialNumber == doNome.dwVolumeSerialNumber &&
                        nosso.nFileIndexHigh == doNome.nFileIndexHigh && nosso.nFileIndexLow == doNome.nFileIndexLow;
    CloseHandle(outro);
    return iguais;
}

// Cuts the last tamanho bytes off the file, but only if they are the bytes
// given, and syncs the cut. The appending handle may not change the file's
// length, so a second one, opened for writing, does the cut.
void cortarSeTerminaCom(const FicheiroAberto& aberto, const char* dados, long tamanho) {
    char fimDoFicheiro[128];
    const HANDLE handle = comoHandle(aberto.descritor);
    const long long total = tamanhoDe(handle);
    if (!aberto.legivel || tamanho > static_cast<long>(sizeof fimDoFicheiro) || total < tamanho ||
        !lerEm(handle, total - tamanho, fimDoFicheiro, static_cast<DWORD>(tamanho)) ||
        std::memcmp(fimDoFicheiro, dados, static_cast<std::size_t>(tamanho)) != 0)
        return;
    const HANDLE escrita = CreateFileA(aberto.nome, GENERIC_WRITE, PARTILHA, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (escrita == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER corte;
    corte.QuadPart = total - tamanho;
    // The cut is flushed too, so that no power cut brings the torn line back.
    if (SetFilePointerEx(escrita, corte, nullptr, FILE_BEGIN) && SetEndOfFile(escrita)) FlushFileBuffers(escrita);
    CloseHandle(escrita);
}

}  // namespace
