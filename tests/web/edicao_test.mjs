// @ts-check
// The page's line editing against a real terminal's: the same keys typed
// into the page and into a pseudo-terminal in canonical mode, where the
// console game reads them (tests/web/no_terminal.py). The game must write
// the same bytes, end the same way, and leave the same scores.txt, so it
// read exactly the bytes the terminal gave it. The keys are typed ahead
// of the game, as a fast player types.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import {
    FONTE, abrir, colar, comoTexto, correr, emGrupos, ficheiroDoNavegador, fim, noTerminal, saida, teclar,
} from './apoio.mjs';

// The recorded winning match, whose name prompt comes after 20 shots.
const VITORIA = comoTexto(readFileSync(join(FONTE, 'tests', 'sessoes', 'vitoria', 'entrada')));
const TIROS = VITORIA.slice(2, VITORIA.indexOf('ana\n'));

// Each case: the keys typed, and (for what a terminal would not do alike)
// the keys a terminal is given instead.
const casos = {
    // A typo in a shot, and an accented letter of the name, each erased by
    // one Backspace: a whole character, both bytes of the "a" with tilde.
    apagar: { teclas: `1\n9 9\x7f\x7f\x7f${TIROS}jo\u00e3\x7f\u00e3o\x7f\x7f\x7fao\n2\n0\n` },
    // Ctrl-U clears the whole line typed so far, accents and all.
    limparALinha: { teclas: `99 \u00e7\u00e3\x152\n1\n8 5 \x15  \x158 6\n\x04` },
    // A line pasted, then another two at once, through the same path as keys.
    colar: { colado: ['2\n', '3\n0\n'], teclas: '2\n3\n0\n' },
    // A terminal's line holds 4095 characters before its line break, and
    // drops what is typed past them: the "2" just fits, or is lost.
    linhaNoLimite: { colado: [`${' '.repeat(4094)}2\n`], teclas: `${' '.repeat(4094)}2\n\x04` },
    linhaPassaOLimite: { colado: [`${' '.repeat(4095)}2\n`], teclas: `${' '.repeat(4095)}2\n\x04` },
    // Ctrl-D at the menu's prompt: the end of input, and the game ends.
    fimNoMenu: { teclas: '\x04' },
    // Ctrl-D in the middle of a match.
    fimNaPartida: { teclas: '1\n8 5\n4 4\n\x04' },
    // Ctrl-D after some of a line sends it without a line break; a second
    // one, on what is now an empty line, ends the input.
    fimAMeioDaLinha: { teclas: '1\n8 5\n4\x04\x04' },
    // The same at the menu: the "2" sent by Ctrl-D is read, and lists.
    fimAMeioDaLinhaNoMenu: { teclas: '2\x04\x04' },
    // Ctrl-D at the name's prompt, after a whole match.
    fimNoNome: { teclas: `1\n${TIROS}\x04` },
    // The arrows and Escape do nothing on the page (a terminal would hand
    // their escape sequences to the game), and what follows Escape counts.
    setas: { teclas: '\x1b[A2\x1b[D\x1b[C\n1\n8\x1b[B \x1b5\n\x04', naConsola: '2\n1\n8 5\n\x04' },
};

const testes = {};
for (const [nome, { teclas, colado, naConsola }] of Object.entries(casos)) {
    testes[nome] = async (trabalho) => {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        if (colado === undefined) {
            await teclar(pagina, teclas);
        } else {
            for (const texto of colado) await colar(pagina, texto);
            await teclar(pagina, '\x04');
        }
        const consola = noTerminal(trabalho, naConsola ?? teclas);
        assert.equal(await fim(pagina), consola.estado);
        assert.equal(comoTexto(await saida(pagina)), comoTexto(consola.saida));
        assert.deepEqual(await saida(pagina), consola.saida);
        assert.deepEqual(await ficheiroDoNavegador(pagina), consola.ficheiro);
    };
}

// All of them in one browser, each on an origin of its own.
await correr(emGrupos(testes, Object.keys(testes).length));
