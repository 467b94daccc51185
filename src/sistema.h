// What the game asks of the operating system: reading and writing
// descriptors, and the score file's opening, locking, appending and closing.
// Every difference between the systems stays behind these functions, each
// system's in its own folder: posix/ (Linux first), windows/, and web/ (a
// browser's page, with the page's own files in web/pagina/).
#pragma once

// The line break of the platform's text files.
#ifdef _WIN32
inline constexpr const char QUEBRA_DE_LINHA[] = "\r\n";
#else
inline constexpr const char QUEBRA_DE_LINHA[] = "\n";
#endif

// How long another game may hold the score file's lock, with the file
// unchanged all the while, before a save or a listing gives up waiting for
// it: that game has stalled (stopped, or on a network folder that no longer
// answers). Each change of the file's length (a line another game saved, or
// cut back) starts the count again, so a save waits its turn behind saves
// that are getting on, however many. It then waits for the saves that take
// the lock before it, each as long as its write and syncs take (200 ms syncs
// make 6 s for the last of 30 games saving at once), and 3 s past the last
// change at most. That is bounded: every turn before it is one save's line,
// or ends 3 s after its last change; a listing holds the lock for one read
// and takes no other while a save waits (POSIX and Windows, below); and the
// saves that can go first are those the other games make while it waits,
// one at a time each, after a match each. A browser, whose lock holder
// cannot be watched, waits that long in all.
constexpr long ESPERA_PELO_TRINCO_MS = 3000;

// Once at start-up: a file-size limit must fail a write, an output that
// goes away must not end the game, and the working folder, whose names the
// saves sync, is opened. A browser has no signals, limits or folders.
void prepararProcesso();

// Once, as the game leaves: whatever it started for itself has ended
// (on POSIX, its porteiro), so that nothing of it still holds the working
// folder once the game has gone.
void terminarProcesso();

// Once at start-up, before any input is read: the game gives up, for the
// rest of its life, every right it does not need. On Linux it can then
// open the file ficheiro leads to (the one file its name leads to at each
// opening, through the player's own links, or the one a save makes there)
// and nothing else: not a file beside it, not one beneath its folder, not
// one anywhere else, whatever the working folder is and whatever links and
// mounts lead to the file. A small process of its own, started here (the
// porteiro, posix/porteiro.h), keeps the file system and opens that file
// for it; the game makes only the system calls it makes, none of which
// names a path, and can never start a program, open a socket, trace or
// signal another process, or change its user. Where the system offers none
// of this (an older kernel, a container that refuses it, no process to
// spare, Wine without a policy), the game runs as before. See
// posix/confinar.cpp and windows/confinar.cpp for what each system gets.
void confinar(const char* ficheiro);

// Reads up to capacidade bytes of standard input (or any console
// descriptor): how many, 0 at the end, -1 on an error. An interrupted read
// is tried again, and a descriptor that would block is waited for.
long lerDescritor(int descritor, char* destino, long capacidade);

// Writes all tamanho bytes, or as many as the descriptor takes before it
// fails. A descriptor that would block is waited for.
void escreverDescritor(int descritor, const char* dados, long tamanho);

// How the score file is found and opened, for a listing and a save alike.
//
// POSIX (Linux first), in the porteiro where there is one:
//  1. The name is looked at one component at a time, from the working
//     folder, each through a descriptor that can neither read, write nor
//     wait (O_PATH, without following a link), and fstat says what it is.
//     Nothing is opened for reading or writing before then.
//  2. Every symbolic link met on the way, in the name or in a link's
//     target, is followed only if it belongs to the player (the user the
//     game runs as) or to root, at most 8 in all; its owner and target are
//     read from that same descriptor. Built without O_PATH, links are
//     refused.
//  3. What is found must be a regular file, on a file system that holds
//     files (not one of the kernel's pseudo-files), and, if it has more than
//     one name, in a folder that only the player (or root) may write: a
//     neighbour's hard link to another file is no score file. Anything else
//     is refused unopened.
//  4. The file is opened through that descriptor (/proc/self/fd), so it is
//     the very file looked at, whatever its name has become since. Without
//     /proc it is opened by name in its folder, without following a link,
//     and must then be the same file; a FIFO or a device swapped in between
//     can be opened by then (read as refused, but opened).
//  5. A save that finds no file creates it, exclusively, in the folder its
//     name leads to, never through a link but the player's.
// Windows: the name is opened as the system resolves it, links included,
// and whatever is not a file on a disk is refused once opened.
// A browser: the page keeps each file in IndexedDB, as pieces under its
// name, one piece per save. There are no links, hard or symbolic, no
// O_PATH, no /proc, no FIFOs or devices and no kernel's files: a name is
// a file, or nothing. A listing reads the whole file from one transaction,
// which sees every save committed before it, whole, and none of those
// after; a save holds the file's Web Lock from its opening to its closing,
// and adds its line in one transaction, confirmed once the browser has
// committed it ('strict' durability). Its wait for the lock is counted by
// progress: the page looks at the file every 100 ms, and the 3 s start
// again whenever it has changed (another tab's save committed), so a save
// gives up only on a holder that has changed nothing for 3 s. The player
// may put a file of their own in its place, from disk, under the same
// lock.

// Opens the score file for reading; -1 if it cannot be, or is refused.
// Never waits.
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

// What came of asking for a lock, waiting as ESPERA_PELO_TRINCO_MS says.
// POSIX and Windows: a save takes, before the file's own lock, a turnstile
// lock on a byte beyond any end a file reaches, and keeps it to the end of
// the save; a listing's next lock waits while any save holds it, so a save
// waits for no more than the reads under way. Older games' locks on the
// whole file cover the turnstile too (POSIX), or the file's own lock byte
// (Windows), and exclude and are excluded as before.
enum class Trinco {
    Tem,         // this game holds it
    Ocupado,     // another game held it all that time, the file unchanged
    SemSuporte,  // the file system has no locks
};

// A shared lock on a file opened by abrirParaLer, for one read; largar lets go.
Trinco trancarParaLer(int descritor);
void largar(int descritor);

void fecharDescritor(int descritor);

// The longest name a link may lead to, terminator included.
constexpr int TAM_CAMINHO = 4096;

// The score file as an opening found it: for a save, open for appending,
// under its exclusive lock.
struct FicheiroAberto {
    int descritor = -1;                  // -1 when it could not be opened
    bool legivel = false;                // its bytes can be read back
    Trinco trinco = Trinco::SemSuporte;  // the exclusive lock, as it was asked for at the opening
    bool criado = false;                 // the opening made the file
    long long tamanho = 0;               // its length once the lock was asked for
    const char* nome = nullptr;          // the name the player uses, as given (the caller keeps it)
};

// Opens the file for appending into aberto, as above, creating it if
// missing, and asks for its exclusive lock; descritor is -1 if it cannot be
// opened or is refused. Never waits but for the lock.
void abrirParaAcrescentar(const char* caminho, FicheiroAberto& aberto);

// How the file ends, for whether a new line needs a line break before it.
enum class FimDoFicheiro {
    Vazio,          // nothing in it
    QuebraDeLinha,  // its last byte ends a line
    Outro,          // its last byte is anything else
    Desconhecido,   // it has bytes, but the last cannot be read back
};
FimDoFicheiro comoTermina(const FicheiroAberto& aberto);

// The save of one line, in this order: one write at the end of the file;
// the file's bytes synced to the disk; the name synced (on POSIX, by the
// porteiro: the folder that holds it, where its name leads now; where that
// folder cannot be opened, the file's whole file system; a folder that its
// file system cannot sync at all does not fail the save); and the player's
// name, through its links, found still leading to the file written.
// True once all of that has happened: a power cut can no longer take the
// line, and no other file has taken its place. Otherwise false, and, if
// this game holds the lock, whatever part of the line did reach the file
// is cut off again, as long as the file still ends with it (on POSIX,
// where its end cannot be read back, as long as its length is the length
// at the lock plus the write), and the cut is synced before the answer.
bool acrescentar(const FicheiroAberto& aberto, const char* dados, long tamanho);

// Closes the file, letting go of its lock. A save that made the file and
// did not save in it (gravado false) removes it again, if it is still
// empty, the player's name still leads to it, and no other game held its
// lock. Nothing here can undo a line acrescentar confirmed.
void fecharParaAcrescentar(const FicheiroAberto& aberto, bool gravado);

// Whether the console shows its bytes as UTF-8 text. Where it does not (a
// Windows console on an 8-bit code page), caractereDaConsola gives the
// character the console shows for a byte above 127, or 0 if it shows none.
bool consolaEmUtf8();
char32_t caractereDaConsola(unsigned char byte);
