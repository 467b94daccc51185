// Run by bench/web.sh, which says what it measures.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { gzipSync } from 'node:zlib';

import { FONTE, Trabalho, abrir, comoTexto, fim, teclar } from '../tests/web/apoio.mjs';

const corridas = Number(process.argv[2] ?? 7);
const SITE = process.env.QUIMBERLOSTAN_SITE;
const VITORIA = comoTexto(readFileSync(join(FONTE, 'tests', 'sessoes', 'vitoria', 'entrada')));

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
const primeiros = [];
const partidas = [];
for (let i = 0; i < corridas; i++) {
    const trabalho = new Trabalho();
    try {
        const { endereco } = await trabalho.servir();
        // From the navigation's start, by the page's own clock, to the
        // moment the game has written its first prompt (seen every 1 ms).
        const pagina = await abrir(await trabalho.navegador(), endereco, {
            injetar: () => {
                const espreitar = setInterval(() => {
                    const saida = globalThis.quimberlostan?.saida?.();
                    if (saida !== undefined && new TextDecoder().decode(saida).endsWith('Escolha uma opcao: ')) {
                        globalThis.primeiroPrompt = performance.now();
                        clearInterval(espreitar);
                    }
                }, 1);
            },
        });
        await pagina.waitForFunction(() => globalThis.primeiroPrompt !== undefined, { polling: 5 });
        primeiros.push(await pagina.evaluate(() => globalThis.primeiroPrompt));
        const inicio = performance.now();
        await teclar(pagina, VITORIA + '\x04');
        await fim(pagina);
        partidas.push(performance.now() - inicio);
    } finally {
        await trabalho.fechar();
    }
}
console.log(`first prompt, from navigation (median of ${corridas}): ${mediana(primeiros).toFixed(0)} ms`);
console.log(`a whole match typed (median of ${corridas}): ${mediana(partidas).toFixed(0)} ms`);
