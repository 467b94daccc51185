// @ts-check
// The terminal on any screen: its columns follow the width the page has,
// never fewer than the game's widest line of a match (42) and never more
// than a console's 80, the font shrinking from 15 to no less than 12 CSS
// px before a column is given up; its rows fill the height left in the
// visual viewport, which a soft keyboard shrinks, and the prompt's row is
// kept in view. Long lines wrap, as a terminal wraps them. On a touch
// screen a keypad types what a match needs; a tap on a cell of the board
// types its row and column. Both go through the page's one line
// discipline, as a key would.

const MENOS_COLUNAS = 42;
const MAIS_COLUNAS = 80;
const MAIOR_LETRA = 15;
const MENOR_LETRA = 12;
const MENOS_LINHAS = 8;
const MAIS_LINHAS = 32;

// A cell of the board as the game draws it: "R  ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ".
const LINHA_DO_TABULEIRO = /^([0-9]) {2}(?:[~*XN] ){9}[~*XN] ?$/;
const PRIMEIRA_CASA = 3;

// The width of one character of the terminal's font at tamanho px.
/** @param {string} familia @param {number} tamanho */
function larguraDaLetra(familia, tamanho) {
    const contexto = document.createElement('canvas').getContext('2d');
    if (contexto === null) return tamanho * 0.6;
    contexto.font = `${tamanho}px ${familia}`;
    return contexto.measureText('0'.repeat(50)).width / 50;
}

/** @param {import('./xterm/xterm.mjs').Terminal} terminal @param {HTMLElement} caixa @param {HTMLElement} pagina */
export function ajustarAoEcra(terminal, caixa, pagina) {
    const ajustar = () => {
        const familia = /** @type {string} */ (terminal.options.fontFamily);
        const estilo = getComputedStyle(caixa);
        const margens = parseFloat(estilo.paddingLeft) + parseFloat(estilo.paddingRight);
        const largura = document.documentElement.clientWidth - margens - 2 * parseFloat(getComputedStyle(pagina).marginLeft);
        let letra = MAIOR_LETRA;
        let colunas = Math.floor(largura / larguraDaLetra(familia, letra));
        while (colunas < MENOS_COLUNAS && letra > MENOR_LETRA) {
            letra--;
            colunas = Math.floor(largura / larguraDaLetra(familia, letra));
        }
        colunas = Math.max(MENOS_COLUNAS, Math.min(MAIS_COLUNAS, colunas));
        if (terminal.options.fontSize !== letra) terminal.options.fontSize = letra;
        // The rows fill what the visual viewport shows below the terminal's
        // top, less what the page shows under it.
        const vista = window.visualViewport;
        const altura = vista?.height ?? window.innerHeight;
        const alturaDaLinha = letra * /** @type {number} */ (terminal.options.lineHeight ?? 1) * 1.2;
        const abaixo = pagina.getBoundingClientRect().bottom - caixa.getBoundingClientRect().bottom;
        const linhas = Math.floor((altura - margens - Math.max(0, abaixo)) / alturaDaLinha);
        terminal.resize(colunas, Math.max(MENOS_LINHAS, Math.min(MAIS_LINHAS, linhas)));
        mostrarOPrompt(terminal, caixa);
    };
    ajustar();
    window.addEventListener('resize', ajustar);
    window.visualViewport?.addEventListener('resize', ajustar);
    window.visualViewport?.addEventListener('scroll', () => mostrarOPrompt(terminal, caixa));
    return ajustar;
}

// The cursor's row, where the prompt is, scrolled into the visual viewport.
/** @param {import('./xterm/xterm.mjs').Terminal} terminal @param {HTMLElement} caixa */
function mostrarOPrompt(terminal, caixa) {
    const linha = caixa.querySelector(`.xterm-rows > :nth-child(${terminal.buffer.active.cursorY + 1})`);
    const vista = window.visualViewport;
    if (linha === null || vista === null) return;
    const { top, bottom } = linha.getBoundingClientRect();
    const fundo = vista.offsetTop + vista.height;
    if (bottom > fundo) window.scrollBy(0, bottom - fundo);
    else if (top < vista.offsetTop) window.scrollBy(0, top - vista.offsetTop);
}

// The keypad's buttons (index.html), each typing what its data-teclas say.
/** @param {HTMLElement} teclado @param {(dados: string) => void} entrada */
export function ligarTeclado(teclado, entrada) {
    teclado.addEventListener('click', (evento) => {
        const botao = /** @type {HTMLElement} */ (evento.target).closest('button');
        if (botao?.dataset.teclas !== undefined) entrada(botao.dataset.teclas);
    });
}

// A tap (or click) on a cell of the board types its row and column in
// place of the line typed so far; the player still sends them with Enter.
/** @param {import('./xterm/xterm.mjs').Terminal} terminal @param {HTMLElement} caixa @param {(dados: string) => void} entrada */
export function ligarTabuleiro(terminal, caixa, entrada) {
    caixa.addEventListener('click', (evento) => {
        if (terminal.hasSelection()) return;
        const linhas = caixa.querySelector('.xterm-rows');
        if (linhas === null) return;
        const caixaDasLinhas = linhas.getBoundingClientRect();
        const y = Math.floor(((evento.clientY - caixaDasLinhas.top) / caixaDasLinhas.height) * terminal.rows);
        const x = Math.floor(((evento.clientX - caixaDasLinhas.left) / caixaDasLinhas.width) * terminal.cols);
        const buffer = terminal.buffer.active;
        const texto = buffer.getLine(buffer.viewportY + y)?.translateToString(true) ?? '';
        const casa = LINHA_DO_TABULEIRO.exec(texto);
        const coluna = Math.floor((x - PRIMEIRA_CASA) / 2);
        if (casa === null || x < PRIMEIRA_CASA || coluna > 9) return;
        entrada(`\x15${casa[1]} ${coluna}`);
    });
}
