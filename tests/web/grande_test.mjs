// @ts-check
// Output and input past what the terminal takes at once: the game's
// writes wait for the terminal, as a tty's writer waits, so a table of
// 3,000,000 rows and a file of 50 MiB list whole, byte for byte as the
// console lists them, and the page takes keys while they are drawn; a
// paste of 1 MiB of short lines reaches the game as a pseudo-terminal
// hands it over. Whole outputs are compared by their SHA-256 and length.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';

import { DIALOGO, abrir, carregar, colar, correr, escrito, fim, naConsola, noTerminal, teclar } from './apoio.mjs';

/** @param {Uint8Array} bytes */
const resumo = (bytes) => ({ tamanho: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') });

// The same of what the page's game wrote, taken in the page.
/** @param {any} pagina */
function resumoNaPagina(pagina) {
    return pagina.evaluate(async () => {
        const bytes = globalThis.quimberlostan.saida();
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
        return { tamanho: bytes.length, sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };
    });
}

/** @param {number} bytes @param {(i: number) => string} linha */
function ficheiro(bytes, linha) {
    const partes = [];
    let tamanho = 0;
    for (let i = 0; tamanho < bytes; i++) {
        const texto = linha(i);
        partes.push(texto);
        tamanho += texto.length;
    }
    return Buffer.from(partes.join('')).subarray(0, bytes);
}

// The file loaded through the page's button and listed; meanwhile, while
// the table is still being written, "0" and Enter are typed: the page
// takes them (the browser's driver returns once it has), and the game,
// having listed all, reads them and ends.
/** @param {Buffer} bytes */
function listar(bytes) {
    /** @param {any} trabalho */
    return async (trabalho) => {
        const consola = naConsola(trabalho, Buffer.from('2\n0\n'), bytes);
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        assert.match(await carregar(pagina, trabalho, bytes), /carregado/);
        await teclar(pagina, '2\n');
        await pagina.waitForFunction(() => globalThis.quimberlostan.escrito() > 1 << 20, { timeout: 60000, polling: 5 });
        await teclar(pagina, '0\n');
        assert.ok((await escrito(pagina)) < consola.saida.length, 'the keys were taken only once the table was written');
        assert.equal(await fim(pagina), 0);
        assert.deepEqual(await resumoNaPagina(pagina), resumo(consola.saida));
    };
}

// 524,288 lines of two bytes: each a refused choice at the menu, which
// answers with an error and the menu again (about 100 MB in all).
const COLADO = '9\n'.repeat(524288 - 1) + '0\n';

const casos = {
    // Without ?registo=1 the page keeps none of the output but the
    // terminal's scrollback, however long the table.
    async semRegisto(trabalho) {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        assert.match(await carregar(pagina, trabalho, Buffer.from('a 1\n'.repeat(300000))), /carregado/);
        await pagina.goto(`${endereco}?hora=1`);
        await pagina.waitForFunction(() => globalThis.quimberlostan?.lendo(), { polling: 20 });
        await teclar(pagina, '2\n0\n');
        assert.equal(await fim(pagina), 0);
        const guardado = await pagina.evaluate(() => {
            const { terminal, saida, escrito } = globalThis.quimberlostan;
            return { saida: saida === undefined, escrito: escrito() ?? null, linhas: terminal.buffer.active.length,
                     cabem: terminal.rows + terminal.options.scrollback };
        });
        assert.deepEqual(guardado, { saida: true, escrito: null, linhas: guardado.cabem, cabem: guardado.cabem });
    },

    tresMilhoesDeLinhas: listar(Buffer.from('a 1\n'.repeat(3000000))),
    cinquentaMiB: listar(ficheiro(50 << 20, (i) => `jogador${i % 9973}_${'x'.repeat(i % 40)} ${i}\n`)),

    async colarUmMiB(trabalho) {
        const consola = noTerminal(trabalho, COLADO);
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        await colar(pagina, COLADO);
        assert.equal(await fim(pagina), consola.estado);
        assert.deepEqual(await resumoNaPagina(pagina), resumo(consola.saida));
        assert.ok(consola.saida.toString().endsWith(DIALOGO.A_SAIR));
    },
};

await correr(casos);
