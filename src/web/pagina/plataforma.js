// @ts-check
// Every call the game makes of the page: what src/web/sistema.cpp calls
// in Module.plataforma, with its types. Memory is the game's (HEAPU8 and
// the like), and every address and length is in bytes of it. A call
// whose answer is a promise suspends the game (Asyncify) until it settles.
// principal.js makes the one Plataforma each game is given.

/**
 * The console: the terminal and its line discipline (consola.js).
 * @typedef {object} ConsolaDoJogo
 * @property {(memoria: Uint8Array, destino: number, capacidade: number) => Promise<number>} ler
 *   Up to capacidade bytes of the next line sent, into destino: how many; 0 at the end of input.
 * @property {(memoria: Uint8Array, dados: number, tamanho: number) => Promise<void> | undefined} escrever
 *   The game's bytes to the terminal; a promise, to wait on, while the terminal is behind.
 */

/**
 * The store of files: IndexedDB under Web Locks (armazem.js).
 * @typedef {object} FicheirosDoJogo
 * @property {(nome: string) => Promise<number>} abrirParaLer
 *   The file as committed now, for a listing: a descriptor, or -1.
 * @property {(memoria: Uint8Array, descritor: number, destino: number, capacidade: number) => number} ler
 *   Up to capacidade bytes on from where the reading is: how many, 0 at the end, -1 on an error.
 * @property {(descritor: number) => number} saltarZeros
 *   The offset of the next byte that is not a zero, the reading moved there; -1 if none is left.
 * @property {(descritor: number) => void} fechar
 * @property {(memoria32: Int32Array, memoriaF64: Float64Array, nome: string, esperaMs: number,
 *             estado: number, tamanho: number) => Promise<number>} abrirParaAcrescentar
 *   For a save: takes the lock (waiting by progress, esperaMs with no change at most), and writes
 *   at estado the lock's answer (Trinco's order: TEM, OCUPADO, SEM_SUPORTE) and, after it, 1 if
 *   the file is new; at tamanho the file's length. A descriptor, or -1.
 * @property {(descritor: number) => number} ultimoByte
 *   The file's last byte as the opening found it; -1 for none.
 * @property {(memoria: Uint8Array, descritor: number, dados: number, tamanho: number) => Promise<boolean>} acrescentar
 *   The line added in one transaction: true once the browser has committed it.
 * @property {(descritor: number) => void} fecharParaAcrescentar
 *   Lets go of the lock.
 */

/**
 * What the page gives the game.
 * @typedef {object} Plataforma
 * @property {ConsolaDoJogo} consola
 * @property {FicheirosDoJogo} ficheiros
 * @property {() => number} hora The game's clock, in whole seconds.
 */

export {};
