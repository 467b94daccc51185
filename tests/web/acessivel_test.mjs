// @ts-check
// The page for a player who does not see it or uses no mouse: axe-core
// (pinned by package-lock.json) finds no violation at the menu, in the
// middle of a match and once the game has ended; Tab and Shift+Tab leave
// the terminal and come back, and the game reads no Tab; and a screen
// reader hears each line the game writes once, through the page's log.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import {
    DIALOGO, FONTE, abrir, comoTexto, correr, correrScript, doNpm, esperarPrompt, escrito, fim, naConsola, saida, teclar,
    teclasDaEntrada,
} from './apoio.mjs';

const VITORIA = comoTexto(readFileSync(join(FONTE, 'tests', 'sessoes', 'vitoria', 'entrada')));

// axe-core's violations on the page as it is now: each rule, with the
// elements it found.
/** @param {any} pagina */
async function violacoes(pagina) {
    if (!(await pagina.evaluate(() => 'axe' in globalThis))) await correrScript(pagina, readFileSync(doNpm('axe-core', 'axe.min.js'), 'utf8'));
    return pagina.evaluate(async () => {
        // @ts-ignore: axe-core's global
        const resultado = await globalThis.axe.run(document, { resultTypes: ['violations'] });
        return resultado.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
}

// The element that has the focus, by its id or the terminal's class.
/** @param {any} pagina */
const foco = (pagina) =>
    pagina.evaluate(() => {
        const elemento = document.activeElement;
        return elemento?.classList.contains('xterm-helper-textarea') ? 'terminal' : `${elemento?.tagName}#${elemento?.id}`;
    });

// The log a screen reader hears: its lines, in order.
/** @param {any} pagina */
const ouvido = (pagina) => pagina.evaluate(() => [...document.getElementById('leitor').children].map((p) => p.textContent));

/** @param {any} pagina */
async function esperarOLeitor(pagina) {
    await pagina.waitForFunction(() => document.getElementById('leitor').childElementCount > 0, { polling: 20 });
    await pagina.evaluate(() => new Promise((r) => setTimeout(r, 0)));
}

// What the log holds must be the end of what the game wrote, every line
// of it once (prompts each a line of their own, empty lines left out),
// and at most 200 lines.
/** @param {string[]} linhas @param {string} escrito */
function ouvidoUmaVez(linhas, escrito) {
    assert.ok(linhas.length > 0 && linhas.length <= 200, `${linhas.length} lines`);
    const semQuebras = escrito.replace(/\n/g, '');
    assert.ok(semQuebras.endsWith(linhas.join('')), 'the log is not the end of the output');
    for (const linha of linhas) assert.notEqual(linha.trim(), '');
}

const casos = {
    async semViolacoes(trabalho) {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        assert.deepEqual(await violacoes(pagina), [], 'at the menu');
        const antes = await escrito(pagina);
        await teclar(pagina, VITORIA.slice(0, VITORIA.indexOf('\n', 30) + 1), { linhaALinha: true });
        await esperarPrompt(pagina, antes);
        assert.deepEqual(await violacoes(pagina), [], 'in a match');
        await teclar(pagina, '\x04\x04');
        assert.equal(await fim(pagina), 0);
        assert.deepEqual(await violacoes(pagina), [], 'at the end');
    },

    // Tab leaves the terminal for the page's buttons, Shift+Tab comes
    // back, and so does Escape then Tab; the game, asked for a choice
    // meanwhile, lists the table as if no Tab had been typed.
    async tabulador(trabalho) {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        await teclar(pagina, '2');
        assert.equal(await foco(pagina), 'terminal');
        await pagina.keyboard.press('Tab');
        assert.equal(await foco(pagina), 'BUTTON#descarregar');
        await pagina.keyboard.down('Shift');
        await pagina.keyboard.press('Tab');
        await pagina.keyboard.up('Shift');
        assert.equal(await foco(pagina), 'terminal');
        await pagina.keyboard.press('Escape');
        await pagina.keyboard.press('Tab');
        assert.equal(await foco(pagina), 'BUTTON#descarregar');
        await teclar(pagina, '\n0\n');
        assert.equal(await fim(pagina), 0);
        assert.deepEqual(await saida(pagina), naConsola(trabalho, Buffer.from('2\n0\n')).saida);
    },

    // A short session, all of it heard, and a long one, whose last 200
    // lines are.
    async leitorDeEcra(trabalho) {
        const { endereco } = await trabalho.servir();
        const navegador = await trabalho.navegador();
        for (const [sessao, todas] of [['recusas_no_menu', true], ['vitoria', false]]) {
            const entrada = readFileSync(join(FONTE, 'tests', 'sessoes', /** @type {string} */ (sessao), 'entrada'));
            const pagina = await abrir(navegador, endereco);
            await teclar(pagina, teclasDaEntrada(entrada), { linhaALinha: true });
            assert.equal(await fim(pagina), 0);
            await esperarOLeitor(pagina);
            const linhas = await ouvido(pagina);
            const escritos = comoTexto(await saida(pagina));
            ouvidoUmaVez(linhas, escritos);
            if (todas) assert.equal(linhas.join(''), escritos.replace(/\n/g, ''));
            else assert.equal(linhas.length, 200);
            // A prompt is a line of its own, said once the game reads.
            if (!todas) assert.ok(linhas.includes(DIALOGO.PEDE_TIRO), linhas.join('|'));
        }
    },
};

await correr(casos);
