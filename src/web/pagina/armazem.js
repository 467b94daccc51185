// @ts-check
// The game's files in the browser: each file a run of pieces in IndexedDB,
// one piece per save, keyed by the file's name and the piece's offset in
// it, so that a save adds one record and never rewrites what is there.
// A save holds the file's Web Lock from its opening to its closing, as a
// game on disk holds the file's lock, and every opening reads what is
// committed at that moment, never a copy kept by the page.

const BASE = 'quimberlostan';
const PEDACOS = 'pedacos';

// The answers abrirParaAcrescentar writes for the game, in Trinco's order.
const TEM = 0;
const OCUPADO = 1;
const SEM_SUPORTE = 2;

// How often a wait for the lock looks at the file, for another's save.
const OLHAR_MS = 100;

function comoPromessa(pedido) {
    return new Promise((cumprir, falhar) => {
        pedido.onsuccess = () => cumprir(pedido.result);
        pedido.onerror = () => falhar(pedido.error);
    });
}

// Resolved once the browser has committed the transaction; rejected if it
// was aborted, whatever aborted it (a full quota, a failed write, a closed
// connection).
function concluida(transacao) {
    return new Promise((cumprir, falhar) => {
        transacao.oncomplete = () => cumprir();
        transacao.onabort = transacao.onerror = () =>
            falhar(transacao.error ?? new DOMException('transaction aborted', 'AbortError'));
    });
}

// The pieces, one after the other, in one array.
export function juntar(pedacos) {
    const bytes = new Uint8Array(pedacos.reduce((soma, pedaco) => soma + pedaco.length, 0));
    let desvio = 0;
    for (const pedaco of pedacos) {
        bytes.set(pedaco, desvio);
        desvio += pedaco.length;
    }
    return bytes;
}

function doFicheiro(nome) {
    return IDBKeyRange.bound([nome, 0], [nome, Infinity]);
}

// The file's last piece, in a transaction already open: its end (the
// file's length) and its last byte (-1 for none), or null if the file
// does not exist.
async function ultimoPedaco(loja, nome) {
    const cursor = await comoPromessa(loja.openCursor(doFicheiro(nome), 'prev'));
    if (cursor === null) return null;
    const bytes = cursor.value;
    return { fim: cursor.key[1] + bytes.length, ultimo: bytes.length > 0 ? bytes[bytes.length - 1] : -1 };
}

export class Armazem {
    // avisar.gravado() is told each time a line or a file is committed.
    constructor(avisar) {
        this.avisar = avisar;
        this.base = null;
        this.abertos = new Map();
        this.proximo = 3;
    }

    // The connection, opened on first use and again after the browser
    // closed it; rejected where the browser refuses storage.
    ligar() {
        if (this.base === null) {
            this.base = new Promise((cumprir, falhar) => {
                const pedido = indexedDB.open(BASE, 1);
                pedido.onupgradeneeded = () => pedido.result.createObjectStore(PEDACOS);
                pedido.onsuccess = () => {
                    const base = pedido.result;
                    base.onversionchange = () => base.close();
                    base.onclose = () => (this.base = null);
                    cumprir(base);
                };
                pedido.onerror = () => falhar(pedido.error);
                pedido.onblocked = () => falhar(new DOMException('storage blocked', 'InvalidStateError'));
            });
            this.base.catch(() => (this.base = null));
        }
        return this.base;
    }

    async transacao(modo) {
        const base = await this.ligar();
        return base.transaction(PEDACOS, modo, modo === 'readwrite' ? { durability: 'strict' } : undefined);
    }

    // Every piece of the file, from one transaction; null if it does not exist.
    async lerTudo(nome) {
        const transacao = await this.transacao('readonly');
        const pedacos = await comoPromessa(transacao.objectStore(PEDACOS).getAll(doFicheiro(nome)));
        return pedacos.length > 0 ? pedacos : null;
    }

    // The file's Web Lock. The wait is counted by progress: it gives up
    // only once the lock has been held esperaMs with no change to the file
    // (a stalled holder); each save another tab commits meanwhile starts
    // the count again, so a game waits its turn behind others' saves. The
    // file is looked at every OLHAR_MS. largar lets go.
    async trancar(nome, esperaMs) {
        if (!navigator.locks) return { trinco: SEM_SUPORTE, largar() {} };
        const controlo = new AbortController();
        let tido = false;
        const vigiar = async () => {
            let visto = await this.marcaDoFicheiro(nome);
            let desde = performance.now();
            while (!tido) {
                await new Promise((acordar) => setTimeout(acordar, OLHAR_MS));
                if (tido) return;
                const agora = await this.marcaDoFicheiro(nome);
                if (agora !== visto) {
                    visto = agora;
                    desde = performance.now();
                } else if (performance.now() - desde >= esperaMs) {
                    controlo.abort();
                    return;
                }
            }
        };
        return new Promise((cumprir) => {
            navigator.locks
                .request(`${BASE}/${nome}`, { signal: controlo.signal }, () => {
                    tido = true;
                    return new Promise((largar) => cumprir({ trinco: TEM, largar }));
                })
                .catch((erro) => {
                    tido = true;
                    cumprir({ trinco: erro?.name === 'AbortError' ? OCUPADO : SEM_SUPORTE, largar() {} });
                });
            vigiar().catch(() => controlo.abort());
        });
    }

    // What tells one state of the file from the next, from its keys alone
    // (a loaded file may be one piece of many megabytes): how many pieces
    // it has, and where its last one starts. Each save adds a piece; a file
    // loaded in place of another, if both are one piece, looks the same.
    // '' if it cannot be read.
    async marcaDoFicheiro(nome) {
        try {
            const loja = (await this.transacao('readonly')).objectStore(PEDACOS);
            const [pedacos, ultimo] = await Promise.all([
                comoPromessa(loja.count(doFicheiro(nome))),
                comoPromessa(loja.openKeyCursor(doFicheiro(nome), 'prev')),
            ]);
            return ultimo === null ? 'nenhum' : `${pedacos} ${ultimo.key[1]}`;
        } catch {
            return '';
        }
    }

    registar(aberto) {
        const descritor = this.proximo++;
        this.abertos.set(descritor, aberto);
        return descritor;
    }

    // For a listing: the file as committed now; -1 if it does not exist or
    // the storage cannot be read.
    async abrirParaLer(nome) {
        try {
            const pedacos = await this.lerTudo(nome);
            if (pedacos === null) return -1;
            return this.registar({ pedacos, pedaco: 0, desvio: 0, posicao: 0 });
        } catch {
            return -1;
        }
    }

    ler(memoria, descritor, destino, capacidade) {
        const aberto = this.abertos.get(descritor);
        if (aberto?.pedacos === undefined) return -1;
        let lidos = 0;
        while (lidos < capacidade && aberto.pedaco < aberto.pedacos.length) {
            const pedaco = aberto.pedacos[aberto.pedaco];
            const parte = Math.min(capacidade - lidos, pedaco.length - aberto.desvio);
            memoria.set(pedaco.subarray(aberto.desvio, aberto.desvio + parte), destino + lidos);
            lidos += parte;
            aberto.desvio += parte;
            if (aberto.desvio === pedaco.length) {
                aberto.pedaco++;
                aberto.desvio = 0;
            }
        }
        aberto.posicao += lidos;
        return lidos;
    }

    // Past the zeros from where the reading is: the offset of the next byte
    // that is not one, with the reading moved there, or -1 if none is left.
    saltarZeros(descritor) {
        const aberto = this.abertos.get(descritor);
        if (aberto?.pedacos === undefined) return -1;
        while (aberto.pedaco < aberto.pedacos.length) {
            const pedaco = aberto.pedacos[aberto.pedaco];
            while (aberto.desvio < pedaco.length && pedaco[aberto.desvio] === 0) {
                aberto.desvio++;
                aberto.posicao++;
            }
            if (aberto.desvio < pedaco.length) return aberto.posicao;
            aberto.pedaco++;
            aberto.desvio = 0;
        }
        return -1;
    }

    fechar(descritor) {
        this.abertos.delete(descritor);
    }

    // For a save: takes the file's lock, then looks at the file as
    // committed. Writes the lock's answer and whether the file is new into
    // estado, and its length into tamanho; -1 if the storage cannot be used.
    async abrirParaAcrescentar(memoria32, memoriaF64, nome, esperaMs, estado, tamanho) {
        try {
            await this.ligar();
        } catch {
            return -1;
        }
        const tranca = await this.trancar(nome, esperaMs);
        let fim;
        try {
            const transacao = await this.transacao('readonly');
            fim = await ultimoPedaco(transacao.objectStore(PEDACOS), nome);
        } catch {
            tranca.largar();
            return -1;
        }
        memoria32[estado >> 2] = tranca.trinco;
        memoria32[(estado >> 2) + 1] = fim === null ? 1 : 0;
        memoriaF64[tamanho >> 3] = fim === null ? 0 : fim.fim;
        return this.registar({ nome, largar: tranca.largar, ultimo: fim === null ? -1 : fim.ultimo });
    }

    ultimoByte(descritor) {
        return this.abertos.get(descritor)?.ultimo ?? -1;
    }

    // One readwrite transaction finds the file's end again and adds the
    // line there: true only once the browser has committed it, to disk
    // where it offers that ('strict' durability).
    async acrescentar(memoria, descritor, dados, tamanho) {
        const aberto = this.abertos.get(descritor);
        if (aberto?.largar === undefined) return false;
        const linha = memoria.slice(dados, dados + tamanho);
        try {
            const transacao = await this.transacao('readwrite');
            const feita = concluida(transacao);
            feita.catch(() => {});
            const loja = transacao.objectStore(PEDACOS);
            try {
                const fim = await ultimoPedaco(loja, aberto.nome);
                // An empty file is one empty piece at 0, which the line replaces.
                loja.put(linha, [aberto.nome, fim === null ? 0 : fim.fim]);
            } catch (erro) {
                transacao.abort();
                throw erro;
            }
            await feita;
            this.avisar.gravado();
            return true;
        } catch {
            return false;
        }
    }

    fecharParaAcrescentar(descritor) {
        this.abertos.get(descritor)?.largar?.();
        this.abertos.delete(descritor);
    }

    // The file's bytes, exactly, for a download; null if it does not exist.
    async descarregar(nome) {
        const pedacos = await this.lerTudo(nome);
        return pedacos === null ? null : juntar(pedacos);
    }

    // Puts bytes in place of the file, in one transaction, under the
    // file's lock: a game saving meanwhile finishes first. False, with the
    // file as it was, if the lock or the storage fails.
    async carregar(nome, bytes, esperaMs) {
        const tranca = await this.trancar(nome, esperaMs);
        try {
            if (tranca.trinco === OCUPADO) return false;
            const transacao = await this.transacao('readwrite');
            const feita = concluida(transacao);
            const loja = transacao.objectStore(PEDACOS);
            loja.delete(doFicheiro(nome));
            loja.put(bytes, [nome, 0]);
            await feita;
            this.avisar.gravado();
            return true;
        } catch {
            return false;
        } finally {
            tranca.largar();
        }
    }
}
