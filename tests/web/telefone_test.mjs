// @ts-check
// A phone's screen: the terminal's columns follow its width (never fewer
// than 42, a font of at least 12 CSS px, nothing to scroll sideways, long
// lines wrapped); the prompt stays in view when the viewport shrinks, as
// a soft keyboard shrinks it; a whole match is played by the keypad's
// buttons; and a tap on a cell of the board types its row and column.
// WebKitGTK's MiniBrowser, under WebDriver, has a mouse for a pointer and
// a window no narrower than its bars: the cases say what they check there.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import {
    DIALOGO, FONTE, abrir, carregar, comoTexto, correr, ecraDeTelefone, escrito, esperarPrompt, esperarTexto,
    ficheiroDoNavegador, fim, naConsola, saida, soEm, teclar,
} from './apoio.mjs';

const SESSAO = join(FONTE, 'tests', 'sessoes', 'vitoria');
const VITORIA = comoTexto(readFileSync(join(SESSAO, 'entrada')));
const TITULO = 'Afunde os navios escondidos do computador!';

// The terminal's shape on the page now, and its rows' text.
/** @param {any} pagina */
const forma = (pagina) =>
    pagina.evaluate(() => {
        const { terminal } = globalThis.quimberlostan;
        const buffer = terminal.buffer.active;
        const linhas = [];
        for (let i = 0; i < buffer.length; i++) {
            const linha = buffer.getLine(i);
            linhas.push({ texto: linha.translateToString(true), continua: linha.isWrapped });
        }
        return {
            colunas: terminal.cols,
            letra: terminal.options.fontSize,
            largura: innerWidth,
            deLado: document.documentElement.scrollWidth > innerWidth,
            linhas,
        };
    });

// Where the cursor's row is, against what the visual viewport shows.
/** @param {any} pagina */
const promptAVista = (pagina) =>
    pagina.evaluate(() => {
        const { terminal } = globalThis.quimberlostan;
        const linha = document.querySelector(`.xterm-rows > :nth-child(${terminal.buffer.active.cursorY + 1})`);
        const { top, bottom } = linha.getBoundingClientRect();
        const vista = visualViewport;
        return top >= vista.offsetTop - 1 && bottom <= vista.offsetTop + vista.height + 1;
    });

const casos = {
    // On a phone's width, the match's title whole on one row; a name of
    // 49 characters (the longest) in the table wraps onto the next row, as a terminal
    // wraps it. On a desktop's, 80 columns of 15 px.
    async ecraEstreito(trabalho) {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        const nome = 'n'.repeat(49);
        assert.match(await carregar(pagina, trabalho, Buffer.from(`${nome} 10\n`)), /carregado/);
        await pagina.setViewport({ width: 1280, height: 800 });
        assert.deepEqual((({ colunas, letra }) => ({ colunas, letra }))(await forma(pagina)), { colunas: 80, letra: 15 });
        await ecraDeTelefone(pagina, trabalho);
        const antes = await escrito(pagina);
        await teclar(pagina, '2\n1\n');
        await esperarPrompt(pagina, antes);
        const { colunas, letra, largura, deLado, linhas } = await forma(pagina);
        assert.ok(colunas >= 42 && colunas <= 80, `${colunas} columns`);
        assert.ok(letra >= 12, `a font of ${letra} px`);
        if (trabalho.motor !== 'webkit') assert.equal(largura, 390);
        assert.equal(deLado, false);
        assert.ok(linhas.some((linha) => linha.texto === TITULO), 'the title is not whole on one row');
        const fila = linhas.findIndex((linha) => linha.texto.includes(nome.slice(0, 20)));
        assert.ok(fila >= 0 && linhas[fila + 1].continua, 'the long row does not wrap');
        assert.equal((linhas[fila].texto + linhas[fila + 1].texto).trimEnd(), `#1  | ${nome} | 10`);
    },

    // The viewport cut to 380 px of height, as a soft keyboard cuts it
    // (here by the window itself, which the drivers can set): the prompt's
    // row is still in view, at the menu and in a match.
    async tecladoDoTelefone(trabalho) {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        await ecraDeTelefone(pagina, trabalho);
        await ecraDeTelefone(pagina, trabalho, { altura: 380 });
        await pagina.waitForFunction(() => visualViewport.height <= 380, { polling: 20 });
        assert.equal(await promptAVista(pagina), true);
        const antes = await escrito(pagina);
        await teclar(pagina, '1\n');
        await esperarPrompt(pagina, antes);
        assert.equal(await promptAVista(pagina), true);
    },

    // The recorded winning match played by the keypad, the name alone
    // typed: the recorded output and file.
    teclado: soEm(['chromium', 'firefox'], 'WebDriver gives WebKitGTK a mouse, never a coarse pointer, which semTeclado checks', async (trabalho) => {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador('perfil', { toque: true }), endereco);
        await ecraDeTelefone(pagina, trabalho);
        const nomes = await pagina.$$eval('#teclado button', (botoes) => botoes.map((botao) => botao.textContent));
        assert.deepEqual([...nomes].sort(), ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'Enter', 'apagar', 'espaço']);
        const teclas = await pagina.$$eval('#teclado button', (botoes) => botoes.map((botao) => botao.dataset.teclas));
        const botao = (tecla) => `#teclado button:nth-of-type(${teclas.indexOf(tecla === '\n' ? '\r' : tecla) + 1})`;
        const tocar = (tecla) => (trabalho.motor === 'chromium' ? pagina.tap(botao(tecla)) : pagina.click(botao(tecla)));
        const [jogo, depois] = [VITORIA.slice(0, VITORIA.indexOf('ana\n')), VITORIA.slice(VITORIA.indexOf('ana\n') + 4)];
        // A digit typed and taken back with "apagar" first.
        await tocar('7');
        await tocar('\x7f');
        for (const tecla of jogo) await tocar(tecla);
        await esperarTexto(pagina, 0, DIALOGO.PEDE_NOME);
        await teclar(pagina, 'ana');
        await tocar('\n');
        for (const tecla of depois) await tocar(tecla);
        await teclar(pagina, '\x04');
        assert.equal(await fim(pagina), 0);
        assert.deepEqual(await saida(pagina), readFileSync(join(SESSAO, 'saida')));
        assert.deepEqual(await ficheiroDoNavegador(pagina), readFileSync(join(SESSAO, 'depois')));
    }),

    // With a mouse (WebKitGTK's, and any desktop's), no keypad.
    async semTeclado(trabalho) {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        await ecraDeTelefone(pagina, trabalho);
        assert.equal(await pagina.evaluate(() => matchMedia('(pointer: coarse)').matches), trabalho.motor === 'chromium');
        if (trabalho.motor !== 'chromium')
            assert.equal(await pagina.$eval('#teclado', (teclado) => getComputedStyle(teclado).display), 'none');
    },

    // A tap on the board's cell at row 2, column 7, after a stray "5":
    // the line is now "2 7", which Enter sends, as if typed.
    async tocarNoTabuleiro(trabalho) {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        await ecraDeTelefone(pagina, trabalho);
        const antes = await escrito(pagina);
        await teclar(pagina, '1\n5');
        await esperarPrompt(pagina, antes);
        const { x, y } = await pagina.evaluate(() => {
            const { terminal } = globalThis.quimberlostan;
            const buffer = terminal.buffer.active;
            let fila = -1;
            for (let i = buffer.viewportY; i < buffer.viewportY + terminal.rows; i++)
                if (buffer.getLine(i).translateToString(true).startsWith('2  ~')) fila = i - buffer.viewportY;
            const caixa = document.querySelector('.xterm-rows').getBoundingClientRect();
            const [largura, altura] = [caixa.width / terminal.cols, caixa.height / terminal.rows];
            return { x: caixa.left + (3 + 2 * 7 + 0.5) * largura, y: caixa.top + (fila + 0.5) * altura };
        });
        await pagina.mouse.click(x, y);
        await teclar(pagina, '\n\x04');
        assert.equal(await fim(pagina), 0);
        assert.deepEqual(await saida(pagina), naConsola(trabalho, Buffer.from('1\n2 7\n')).saida);
    },
};

await correr(casos);
