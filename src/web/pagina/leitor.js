// @ts-check
// What a screen reader hears of the game: the terminal's rows are hidden
// from it (xterm.js draws them as it pleases), so each line the game
// writes goes, once, into a log of its own (role=log), which the reader
// announces as it grows. A line is said when it ends, and a prompt when
// the game reads its answer. The log keeps its last lines only.

const MAXIMO = 200;

export class Leitor {
    /** @param {HTMLElement} regiao */
    constructor(regiao) {
        this.regiao = regiao;
        this.descodificador = new TextDecoder();
        this.parte = ''; // the line being written, not yet ended
        /** @type {string[]} */
        this.porDizer = [];
        this.marcado = false;
    }

    // The game's bytes, as they go to the terminal.
    /** @param {Uint8Array} bytes */
    escrito(bytes) {
        const linhas = (this.parte + this.descodificador.decode(bytes, { stream: true })).split('\n');
        this.parte = /** @type {string} */ (linhas.pop());
        this.juntar(linhas);
    }

    // The game waits to read: what it wrote of the line is said now.
    aLer() {
        this.juntar([this.parte]);
        this.parte = '';
    }

    /** @param {string[]} linhas */
    juntar(linhas) {
        for (const linha of linhas) if (linha.trim() !== '') this.porDizer.push(linha);
        if (this.porDizer.length > MAXIMO) this.porDizer.splice(0, this.porDizer.length - MAXIMO);
        if (this.porDizer.length > 0 && !this.marcado) {
            this.marcado = true;
            setTimeout(() => this.dizer(), 0);
        }
    }

    // Into the log at once, the oldest lines let go of.
    dizer() {
        this.marcado = false;
        const novas = this.porDizer.map((linha) => {
            const elemento = document.createElement('p');
            elemento.textContent = linha;
            return elemento;
        });
        this.porDizer = [];
        this.regiao.append(...novas);
        while (this.regiao.childElementCount > MAXIMO) this.regiao.firstElementChild?.remove();
    }
}
