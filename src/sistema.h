// What the game asks of the operating system: reading and writing
// descriptors, and the score file's opening, locking, appending and closing.
// Every difference between POSIX systems and Windows stays behind these
// functions, in sistema_posix.cpp and sistema_windows.cpp.
#pragma once

// The line break of the platform's text files.
#ifdef _WIN32
inline constexpr const char QUEBRA_DE_LINHA[] = "\r\n";
#else
inline constexpr const char QUEBRA_DE_LINHA[] = "\n";
#endif

// How long a save or a listing waits for another game to let go of the
// score file's lock before it goes on without it.
constexpr long ESPERA_PELO_TRINCO_MS = 3000;

// Once at start-up: a file-size limit must fail a write, and an output that
// goes away must not end the game.
void prepararProcesso();

// Reads up to capacidade bytes of standard input (or any console
// descriptor): how many, 0 at the end, -1 on an error. An interrupted read
// is tried again, and a descriptor that would block is waited for.
long lerDescritor(int descritor, char* destino, long capacidade);

// Writes all tamanho bytes, or as many as the descriptor takes before it
// fails. A descriptor that would block is waited for.
void escreverDescritor(int descritor, const char* dados, long tamanho);

// Opens the score file for reading; -1 unless it is a regular file on a
// file system that holds files (not a kernel's pseudo-files). A symbolic
// link is followed only if it belongs to the player or to root: anyone who
// can write the folder could have planted it. Never waits.
int abrirParaLer(const char* caminho);

// Reads up to capacidade bytes of a file opened by abrirParaLer: how many,
// 0 at the end, -1 on an error. Never waits: a file that says it would
// block has failed.
long lerFicheiro(int descritor, char* destino, long capacidade);

// After a read of nothing but zeros, up to posicao: where the file's next
// data lies (the end of a sparse file's hole), with the descriptor moved
// there; -1 when there is none; posicao itself when the file system cannot
// tell, so the zeros are read on.
long long saltarBuraco(int descritor, long long posicao);

// What came of asking for a lock, waiting at most ESPERA_PELO_TRINCO_MS.
enum class Trinco {
    Tem,         // this game holds it
    Ocupado,     // another game held it all that time
    SemSuporte,  // the file system has no locks
};

// A shared lock on a file opened by abrirParaLer, for one read; largar lets go.
Trinco trancarParaLer(int descritor);
void largar(int descritor);

void fecharDescritor(int descritor);

// A file opened to have lines appended to it, under its exclusive lock.
struct Anexo {
    int descritor;                           // -1 when it could not be opened
    bool legivel;                            // its bytes can be read back
    Trinco trinco;                           // the exclusive lock, as it was asked for at the opening
    bool criado;                             // the opening made the file, so its folder holds a new name
    long long tamanho;                       // its length once the lock was asked for
    const char* caminho;                     // the name it was opened by: the last link's target, if any
    unsigned long long dispositivo, numero;  // which file that was, for a check after the save
};

// Opens the file for appending, creating it if missing, and asks for its
// exclusive lock; descritor is -1 unless it is a regular file on a file
// system that holds files, reached through no symbolic link but the
// player's or root's. Never waits but for the lock.
Anexo abrirParaAcrescentar(const char* caminho);

// How the file ends, for whether a new line needs a line break before it.
enum class FimDoFicheiro {
    Vazio,          // nothing in it
    QuebraDeLinha,  // its last byte ends a line
    Outro,          // its last byte is anything else
    Desconhecido,   // it has bytes, but the last cannot be read back
};
FimDoFicheiro comoTermina(const Anexo& anexo);

// Appends the bytes at the end of the file in one write, then waits until
// the disk has them (and, for a new file, its name), then checks that the
// name still leads to the file written: a save is done only once a power
// cut can no longer take it and no other file has taken its place. True if
// all of that happened. Otherwise the answer is false, and if this game
// holds the lock, whatever part did reach the file is cut off again, as
// long as the file still ends with it.
bool acrescentar(const Anexo& anexo, const char* dados, long tamanho);

// Closes the file, letting go of its lock; false if the close reported an error.
bool fecharAnexo(Anexo& anexo);

// Whether the console shows its bytes as UTF-8 text. Where it does not (a
// Windows console on an 8-bit code page), caractereDaConsola gives the
// character the console shows for a byte above 127, or 0 if it shows none.
bool consolaEmUtf8();
char32_t caractereDaConsola(unsigned char byte);
