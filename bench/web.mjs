// Run by bench/web.sh, which says what it measures.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { performance } from 'node:perf_hooks';
import { gzipSync } from 'node:zlib';

import { FONTE, MOTORES, SEMENTE, Trabalho, abrir, carregar, comoTexto, ecraDeTelefone, fim, teclar } from '../tests/web/apoio.mjs';

const corridas = Number(process.argv[2] ?? 5);
const motores = process.argv[3] ? process.argv[3].split(',') : MOTORES;
const SITE = process.env.QUIMBERLOSTAN_SITE;
const NATIVA = process.env.QUIMBERLOSTAN_NATIVA;
const VITORIA = comoTexto(readFileSync(join(FONTE, 'tests', 'sessoes', 'vitoria', 'entrada')));
const MILHAO = Buffer.from('a 1\n'.repeat(1000000));

function ficheiros(pasta) {
    return readdirSync(pasta).flatMap((nome) => {
        const caminho = join(pasta, nome);
        return statSync(caminho).isDirectory() ? ficheiros(caminho) : [caminho];
    });
}

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
const tamanhos = (lista) => {
    const bytes = lista.map((caminho) => readFileSync(caminho));
    return {
        simples: bytes.reduce((soma, b) => soma + b.length, 0),
        gzip: bytes.reduce((soma, b) => soma + gzipSync(b, { level: 9 }).length, 0),
    };
};
const todos = ficheiros(SITE);
const linhas = [
    ['quimberlostan.wasm', tamanhos([join(SITE, 'quimberlostan.wasm')])],
    ['quimberlostan.js', tamanhos([join(SITE, 'quimberlostan.js')])],
    ['the game (.wasm, .js, and the page\'s own modules)', tamanhos(todos.filter((f) => !relative(SITE, f).startsWith('xterm')))],
    ['the whole site', tamanhos(todos)],
];
for (const [nome, { simples, gzip }] of linhas) console.log(`${nome}: ${kib(simples)}, gzipped ${kib(gzip)}`);

const mediana = (valores) => {
    const ordem = [...valores].sort((a, b) => a - b);
    return ordem[Math.floor(ordem.length / 2)];
};

// From the navigation's start to the page's mark of the first prompt (the
// game waiting for the player), by the page's own clock, on a new profile.
async function primeiroPrompt(motor, telefone) {
    const trabalho = new Trabalho(motor);
    try {
        const { endereco } = await trabalho.servir();
        const navegador = await trabalho.navegador();
        const pagina = await navegador.newPage();
        if (telefone) await ecraDeTelefone(pagina, trabalho);
        await pagina.goto(`${endereco}?hora=${SEMENTE}`);
        await pagina.waitForFunction(() => performance.getEntriesByName('quimberlostan-primeiro-prompt').length > 0, { polling: 5 });
        return await pagina.evaluate(() => performance.getEntriesByName('quimberlostan-primeiro-prompt')[0].startTime);
    } finally {
        await trabalho.fechar();
    }
}

// A whole recorded match typed key by key, from its first key to the
// game's end; and a table of 1,000,000 rows listed, from the Enter that
// asks for it to the game's next prompt, by the page's clock.
async function partidaETabela(motor) {
    const trabalho = new Trabalho(motor);
    try {
        const { endereco } = await trabalho.servir();
        const navegador = await trabalho.navegador();
        let pagina = await abrir(navegador, endereco);
        const inicio = performance.now();
        await teclar(pagina, VITORIA + '\x04');
        await fim(pagina);
        const partida = performance.now() - inicio;
        await carregar(pagina, trabalho, MILHAO);
        // A page as a player has it, keeping no record of the output.
        pagina = await navegador.newPage();
        await pagina.goto(`${endereco}?hora=${SEMENTE}`);
        await pagina.waitForFunction(() => globalThis.quimberlostan?.lendo(), { polling: 5 });
        await teclar(pagina, '2');
        const tabela = await pagina.evaluate(
            () =>
                new Promise((cumprir) => {
                    const jogo = globalThis.quimberlostan;
                    const antes = performance.now();
                    jogo.terminal.input('\r');
                    const ver = () => (jogo.lendo() ? cumprir(performance.now() - antes) : setTimeout(ver, 1));
                    setTimeout(ver, 1);
                }),
        );
        return { partida, tabela };
    } finally {
        await trabalho.fechar();
    }
}

// The console game listing the same table through a pseudo-terminal
// (tests/web/no_terminal.py), from its start to its end.
function tabelaNaConsola() {
    const pasta = mkdtempSync(join(tmpdir(), 'quimberlostan-bench-'));
    try {
        writeFileSync(join(pasta, 'scores.txt'), MILHAO);
        const inicio = performance.now();
        const corrida = spawnSync('python3', [join(FONTE, 'tests', 'web', 'no_terminal.py'), join(NATIVA, 'quimberlostan')], {
            cwd: pasta,
            input: '2\n0\n',
            maxBuffer: 1 << 28,
        });
        if (corrida.status !== 0) throw new Error(`the console game ended with ${corrida.status}`);
        return performance.now() - inicio;
    } finally {
        rmSync(pasta, { recursive: true, force: true });
    }
}

const ms = (valor) => `${valor.toFixed(0)} ms`;
for (const motor of motores) {
    const [primeiros, noTelefone, partidas, tabelas] = [[], [], [], []];
    for (let i = 0; i < corridas; i++) {
        primeiros.push(await primeiroPrompt(motor, false));
        noTelefone.push(await primeiroPrompt(motor, true));
        const { partida, tabela } = await partidaETabela(motor);
        partidas.push(partida);
        tabelas.push(tabela);
    }
    console.log(`${motor}: first prompt ${ms(mediana(primeiros))}; at 390x844 ${ms(mediana(noTelefone))}; ` +
                `a match typed ${ms(mediana(partidas))}; 1,000,000 rows listed ${ms(mediana(tabelas))} ` +
                `(medians of ${corridas})`);
}
const consola = Array.from({ length: corridas }, tabelaNaConsola);
console.log(`console, in a pseudo-terminal: 1,000,000 rows listed ${ms(mediana(consola))} (median of ${corridas}, start to end)`);
