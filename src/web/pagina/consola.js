// @ts-check
// The game's console on the page: what it writes goes to the terminal as
// it is, and what the player types reaches it as a terminal in canonical
// mode would hand it over, a line at a time. The terminal echoes what is
// typed; Backspace (or DEL) erases one whole character, Ctrl-U the whole
// line; Enter sends the line with its "\n"; Ctrl-D sends the line without
// one, and on an empty line is the end of input. Arrows and other escape
// sequences, and the keys that would send a signal (there are none here),
// are ignored, as is every other control character.

const APAGAR = '\b \b';
// A terminal's line holds 4095 bytes, and the line break.
const MAIOR_LINHA = 4095;
// The game's writes wait once this much of what went to the terminal is
// not yet drawn, as a tty blocks a writer on a full buffer: xterm.js
// throws away what is written past 50 MB it has not parsed.
const MARCA = 128 * 1024;

const codificador = new TextEncoder();

function bytesEmUtf8(caractere) {
    const codigo = caractere.codePointAt(0);
    return codigo < 0x80 ? 1 : codigo < 0x800 ? 2 : codigo < 0x10000 ? 3 : 4;
}

export class Consola {
    // terminal: an xterm.js Terminal; ouvinte.escrito(bytes) is told each
    // write of the game's, and ouvinte.aLer() each read.
    constructor(terminal, ouvinte) {
        this.terminal = terminal;
        this.ouvinte = ouvinte;
        this.linha = []; // the characters typed since the last line went
        this.bytesDaLinha = 0;
        this.prontas = []; // lines sent and not yet read (Uint8Array), and ends of input (null)
        this.primeira = 0; // the first of prontas not yet read
        this.acordar = null;
        this.escape = 0; // 0 outside an escape sequence; 1 after ESC; 2 inside CSI; 3 before SS3's last
        this.eco = '';
        this.porDesenhar = 0; // bytes written to the terminal that it has not parsed yet
        this.desenhado = null; // wakes the game's write that waits for the terminal
    }

    // What the terminal gives for each key or paste (xterm's onData): a
    // key's escape sequence comes whole, so none goes on into the next, and
    // a lone Escape swallows nothing after it. The echo is written once.
    receber(dados) {
        this.escape = 0;
        for (const caractere of dados) {
            if (this.escape !== 0) {
                this.continuarEscape(caractere);
                continue;
            }
            switch (caractere) {
                case '\x1b':
                    this.escape = 1;
                    break;
                case '\r':
                case '\n':
                    this.linha.push('\n');
                    this.eco += '\n';
                    this.enviar();
                    break;
                case '\x7f':
                case '\b':
                    if (this.linha.length > 0) this.apagar();
                    break;
                case '\x15':
                    while (this.linha.length > 0) this.apagar();
                    break;
                case '\x04':
                    if (this.linha.length === 0) this.entregar(null);
                    else this.enviar();
                    break;
                default:
                    if (caractere < ' ' || (caractere >= '\x80' && caractere < '\xa0')) break;
                    this.escrever1(caractere);
            }
        }
        if (this.eco !== '') {
            this.paraOTerminal(this.eco);
            this.eco = '';
        }
    }

    continuarEscape(caractere) {
        if (this.escape === 1) {
            this.escape = caractere === '[' ? 2 : caractere === 'O' ? 3 : 0;
        } else if (this.escape === 2) {
            // Parameters and intermediates go on; a final byte, or anything
            // else, ends the sequence.
            if (caractere < ' ' || caractere > '?') this.escape = 0;
        } else {
            this.escape = 0;
        }
    }

    escrever1(caractere) {
        const tamanho = bytesEmUtf8(caractere);
        if (this.bytesDaLinha + tamanho > MAIOR_LINHA) return;
        this.linha.push(caractere);
        this.bytesDaLinha += tamanho;
        this.eco += caractere;
    }

    apagar() {
        this.bytesDaLinha -= bytesEmUtf8(this.linha.pop());
        this.eco += APAGAR;
    }

    enviar() {
        const bytes = codificador.encode(this.linha.join(''));
        this.linha = [];
        this.bytesDaLinha = 0;
        this.entregar(bytes);
    }

    entregar(bytes) {
        this.prontas.push(bytes);
        if (this.acordar !== null) {
            const acordar = this.acordar;
            this.acordar = null;
            acordar();
        }
    }

    // For the game: up to capacidade bytes of the first line sent, once
    // there is one; 0 for an end of input.
    async ler(memoria, destino, capacidade) {
        this.ouvinte.aLer();
        while (this.primeira === this.prontas.length) await new Promise((acordar) => (this.acordar = acordar));
        const primeira = this.prontas[this.primeira];
        if (primeira === null) {
            this.avancar();
            return 0;
        }
        const parte = Math.min(capacidade, primeira.length);
        memoria.set(primeira.subarray(0, parte), destino);
        if (parte === primeira.length) this.avancar();
        else this.prontas[this.primeira] = primeira.subarray(parte);
        return parte;
    }

    // Past the first line sent; the lines read are let go of once they are
    // half the queue, not one by one, so that a long paste's lines are not
    // moved once per line read.
    avancar() {
        this.prontas[this.primeira++] = undefined;
        if (this.primeira * 2 >= this.prontas.length) {
            this.prontas = this.prontas.slice(this.primeira);
            this.primeira = 0;
        }
    }

    // Whether the game waits for a line the player has not sent yet.
    aEspera() {
        return this.acordar !== null && this.primeira === this.prontas.length;
    }

    // Everything bound for the terminal, the echo and the game's bytes,
    // counted until xterm.js has parsed it.
    paraOTerminal(dados) {
        this.porDesenhar += dados.length;
        this.terminal.write(dados, () => {
            this.porDesenhar -= dados.length;
            if (this.desenhado !== null && this.porDesenhar <= MARCA) {
                const desenhado = this.desenhado;
                this.desenhado = null;
                desenhado();
            }
        });
    }

    // For the game: its bytes, unchanged, to the terminal; once what is not
    // drawn passes the mark, a promise the write waits on until the
    // terminal has caught up. Keys are taken meanwhile.
    escrever(memoria, dados, tamanho) {
        const bytes = memoria.slice(dados, dados + tamanho);
        this.ouvinte.escrito(bytes);
        this.paraOTerminal(bytes);
        if (this.porDesenhar <= MARCA) return undefined;
        return new Promise((desenhado) => (this.desenhado = desenhado));
    }
}
