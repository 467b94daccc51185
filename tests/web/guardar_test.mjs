// @ts-check
// The browser's scores.txt keeps what the console's keeps: a save stays
// after a reload and in a new browser on the same profile; two tabs saving
// at once keep both lines whole; and a save the browser does not confirm
// (a full quota, a failed write, storage refused, another tab holding the
// lock) says so and loses no earlier line.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import {
    DIALOGO, FONTE, abrir, carregar, comoTexto, correr, descarregar, escrito, esperarPrompt, esperarTexto,
    ficheiroDoNavegador, saida, soEm, teclar,
} from './apoio.mjs';

const VITORIA = comoTexto(readFileSync(join(FONTE, 'tests', 'sessoes', 'vitoria', 'entrada')));
const TIROS = VITORIA.slice(0, VITORIA.indexOf('ana\n'));
const PONTOS = '1300';
const ANTES = 'bia 700\nrui 100\n';

// Why the cases that change the browser's storage calls run where they do.
const ANTES_DA_PAGINA = "they need a script run before the page's own, which WebDriver cannot run";

const linhasDe = (texto) => texto.split('\n').filter((linha) => linha !== '');

// Types teclas, each line once the game asks for it, and waits for the
// menu after them: what the game wrote meanwhile.
async function responder(pagina, teclas) {
    const antes = await escrito(pagina);
    await teclar(pagina, teclas, { linhaALinha: true });
    await esperarTexto(pagina, antes, DIALOGO.MENU);
    return comoTexto(await saida(pagina, antes));
}

// Plays the winning match, the game's first, and saves it as nome; what
// the save said.
async function ganharEGravar(pagina, nome) {
    const depois = await responder(pagina, `${TIROS}${nome}\n`);
    return depois.includes(DIALOGO.GRAVADA) ? 'gravada' : depois.includes(DIALOGO.ERRO_FICHEIRO) ? 'erro' : depois;
}

// The table the game lists now, as its rows' names and scores.
async function listar(pagina) {
    const texto = await responder(pagina, '2\n');
    if (texto.includes(DIALOGO.SEM_PONTUACOES)) return [];
    assert.ok(texto.startsWith(DIALOGO.CABECALHO), texto);
    return linhasDe(texto.slice(DIALOGO.CABECALHO.length, texto.indexOf(DIALOGO.MENU))).map((linha) =>
        linha.replace(/^#[0-9]+ {2}\| /, '').replace(' | ', ' '),
    );
}

// A browser whose scores.txt holds ANTES, and a new tab of it where
// injetar ran before the page's own scripts.
async function comAsLinhasDeAntes(trabalho, injetar) {
    const { endereco } = await trabalho.servir();
    const navegador = await trabalho.navegador();
    const primeira = await abrir(navegador, endereco);
    await carregar(primeira, trabalho, Buffer.from(ANTES));
    await primeira.close();
    return { endereco, navegador, pagina: await abrir(navegador, endereco, { injetar }) };
}

// A tab of the origin, not the game's, holding the file's lock until it closes.
async function segurarOTrinco(navegador, endereco) {
    const pagina = await navegador.newPage();
    await pagina.goto(endereco + 'LICENSE.txt');
    await pagina.evaluate(
        () =>
            new Promise((tido) => {
                navigator.locks.request('quimberlostan/scores.txt', () => {
                    tido();
                    return new Promise(() => {});
                });
            }),
    );
    return pagina;
}

// In a tab of the origin, not the game's: holds the file's lock and, once
// the game's save waits for it, commits a line of its own, as another
// game's save would, vezes times with intervalo ms between them, then lets
// go. Started, not awaited (a driver runs one command at a time): the
// tab's globalThis.linhas then resolves with its lines, in order.
async function gravarComOTrinco(navegador, endereco, vezes, intervalo) {
    const pagina = await navegador.newPage();
    await pagina.goto(endereco + 'LICENSE.txt');
    await pagina.evaluate(
        (vezes, intervalo) => {
            globalThis.linhas = gravar(vezes, intervalo);
            async function gravar(vezes, intervalo) {
            const nome = 'scores.txt';
            const base = await new Promise((cumprir, falhar) => {
                const pedido = indexedDB.open('quimberlostan');
                pedido.onsuccess = () => cumprir(pedido.result);
                pedido.onerror = () => falhar(pedido.error);
            });
            const linhas = [];
            await navigator.locks.request(`quimberlostan/${nome}`, async () => {
                while ((await navigator.locks.query()).pending.every((p) => p.name !== `quimberlostan/${nome}`))
                    await new Promise((r) => setTimeout(r, 10));
                for (let i = 0; i < vezes; i++) {
                    if (i > 0) await new Promise((r) => setTimeout(r, intervalo));
                    const linha = `outra${i} ${i}\n`;
                    await new Promise((cumprir, falhar) => {
                        const transacao = base.transaction('pedacos', 'readwrite');
                        const loja = transacao.objectStore('pedacos');
                        const ultimo = loja.openCursor(IDBKeyRange.bound([nome, 0], [nome, Infinity]), 'prev');
                        ultimo.onsuccess = () => {
                            const fim = ultimo.result === null ? 0 : ultimo.result.key[1] + ultimo.result.value.length;
                            loja.put(new TextEncoder().encode(linha), [nome, fim]);
                        };
                        transacao.oncomplete = cumprir;
                        transacao.onabort = () => falhar(transacao.error);
                    });
                    linhas.push(linha);
                }
            });
            base.close();
            return linhas.join('');
            }
        },
        vezes,
        intervalo,
    );
    return pagina;
}

const casos = {
    // A save is there after the page reloads, and in another tab.
    async recarregar(trabalho) {
        const { endereco } = await trabalho.servir();
        const navegador = await trabalho.navegador();
        const pagina = await abrir(navegador, endereco);
        assert.equal(await ganharEGravar(pagina, 'ana'), 'gravada');
        await pagina.reload();
        await esperarPrompt(pagina, 0);
        assert.deepEqual(await listar(pagina), [`ana ${PONTOS}`]);
        assert.deepEqual(await listar(await abrir(navegador, endereco)), [`ana ${PONTOS}`]);
    },

    // And in a new browser on the same profile.
    novoNavegador: soEm(['chromium', 'firefox'], "WebKitGTK's MiniBrowser, under automation, keeps its storage only while it runs",
                        async (trabalho) => {
        const { endereco } = await trabalho.servir();
        let navegador = await trabalho.navegador();
        let pagina = await abrir(navegador, endereco);
        assert.equal(await ganharEGravar(pagina, 'ana'), 'gravada');
        await navegador.close();
        navegador = await trabalho.navegador();
        pagina = await abrir(navegador, endereco);
        assert.deepEqual(await listar(pagina), [`ana ${PONTOS}`]);
        assert.deepEqual(await ficheiroDoNavegador(pagina), Buffer.from(`ana ${PONTOS}\n`));
    }),

    async duasAbas(trabalho) {
        const { endereco } = await trabalho.servir();
        const navegador = await trabalho.navegador();
        const [uma, outra] = [await abrir(navegador, endereco), await abrir(navegador, endereco)];
        assert.deepEqual(await listar(uma), []);
        await teclar(uma, TIROS, { linhaALinha: true });
        await teclar(outra, TIROS, { linhaALinha: true });
        // A third tab holds the lock until both saves wait for it: then
        // they run one after the other, whichever goes first.
        const terceira = await segurarOTrinco(navegador, endereco);
        await teclar(uma, 'ana\n');
        await teclar(outra, 'bia\n');
        await terceira.waitForFunction(
            async () => (await navigator.locks.query()).pending.filter((p) => p.name === 'quimberlostan/scores.txt').length === 2,
            { polling: 20 },
        );
        await terceira.close();
        for (const pagina of [uma, outra]) await esperarTexto(pagina, 0, DIALOGO.GRAVADA);
        const linhas = linhasDe(comoTexto(await ficheiroDoNavegador(uma))).sort();
        assert.deepEqual(linhas, [`ana ${PONTOS}`, `bia ${PONTOS}`]);
        for (const pagina of [uma, outra]) assert.deepEqual((await listar(pagina)).sort(), linhas);
        // A file of two saves, downloaded as the bytes the browser holds.
        assert.deepEqual(await descarregar(uma, trabalho), await ficheiroDoNavegador(uma));
    },

    // Every transaction that writes asks the browser to have the line on
    // disk before it says so: Chromium has 'strict' durability.
    gravacaoDuravel: soEm(['chromium', 'firefox'], ANTES_DA_PAGINA, async (trabalho) => {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco, {
            injetar: () => {
                globalThis.escritas = [];
                const transaction = IDBDatabase.prototype.transaction;
                IDBDatabase.prototype.transaction = function (...argumentos) {
                    const transacao = transaction.apply(this, argumentos);
                    if (transacao.mode === 'readwrite') globalThis.escritas.push(transacao.durability);
                    return transacao;
                };
            },
        });
        assert.equal(await ganharEGravar(pagina, 'ana'), 'gravada');
        assert.deepEqual(await pagina.evaluate(() => globalThis.escritas), ['strict']);
    }),

    // The origin's quota cut to almost nothing after the earlier lines.
    // Chromium applies it when the origin's storage is opened: the lines
    // are written by another browser on the profile first.
    quotaCheia: soEm(['chromium'], "a quota is set through Chromium's own protocol", async (trabalho) => {
        const { endereco } = await trabalho.servir();
        let navegador = await trabalho.navegador();
        let pagina = await abrir(navegador, endereco);
        await carregar(pagina, trabalho, Buffer.from(ANTES));
        await navegador.close();
        navegador = await trabalho.navegador();
        pagina = await abrir(navegador, endereco);
        const sessao = await pagina.createCDPSession();
        await sessao.send('Storage.overrideQuotaForOrigin', { origin: new URL(endereco).origin, quotaSize: 1 });
        assert.deepEqual(await listar(pagina), linhasDe(ANTES));
        assert.equal(await ganharEGravar(pagina, 'ana'), 'erro');
        assert.deepEqual(await listar(pagina), linhasDe(ANTES));
        assert.deepEqual(await ficheiroDoNavegador(pagina), Buffer.from(ANTES));
        await sessao.send('Storage.overrideQuotaForOrigin', { origin: new URL(endereco).origin });
        // A new game, for the same fleet: the seed is taken once a game.
        pagina = await abrir(navegador, endereco);
        assert.equal(await ganharEGravar(pagina, 'ana'), 'gravada');
        assert.deepEqual(await listar(pagina), [...linhasDe(ANTES), `ana ${PONTOS}`]);
    }),

    // Each write the page asks for succeeds, and its transaction is then
    // aborted: the browser never commits it.
    escritaQueFalha: soEm(['chromium', 'firefox'], ANTES_DA_PAGINA, async (trabalho) => {
        const { pagina } = await comAsLinhasDeAntes(trabalho, () => {
            const put = IDBObjectStore.prototype.put;
            IDBObjectStore.prototype.put = function (...argumentos) {
                const pedido = put.apply(this, argumentos);
                pedido.addEventListener('success', () => this.transaction.abort());
                return pedido;
            };
        });
        assert.equal(await ganharEGravar(pagina, 'ana'), 'erro');
        assert.deepEqual(await listar(pagina), linhasDe(ANTES));
        assert.deepEqual(await ficheiroDoNavegador(pagina), Buffer.from(ANTES));
    }),

    // Storage refused outright, as a private window or a blocked origin may:
    // no table, and a save that says it failed; the earlier lines are
    // there again once the storage is.
    armazenamentoRecusado: soEm(['chromium', 'firefox'], ANTES_DA_PAGINA, async (trabalho) => {
        const { endereco, navegador, pagina } = await comAsLinhasDeAntes(trabalho, () => {
            IDBFactory.prototype.open = () => {
                throw new DOMException('The user denied permission to access the database.', 'SecurityError');
            };
        });
        assert.deepEqual(await listar(pagina), []);
        assert.equal(await ganharEGravar(pagina, 'ana'), 'erro');
        assert.match(await pagina.$eval('#texto-armazenamento', (texto) => texto.textContent),
                     /^Este navegador nao deixa este sitio guardar pontuacoes/);
        await pagina.close();
        assert.deepEqual(await listar(await abrir(navegador, endereco)), linhasDe(ANTES));
    }),

    // Another tab holds the file's lock for 10 saves of its own, half a
    // second apart (4.5 s and more in all): each restarts the game's count,
    // so the game's save waits its turn and comes after them all.
    async esperaPeloProgresso(trabalho) {
        const { endereco, navegador, pagina } = await comAsLinhasDeAntes(trabalho);
        await teclar(pagina, TIROS, { linhaALinha: true });
        const outra = await gravarComOTrinco(navegador, endereco, 10, 500);
        const depois = await responder(pagina, 'ana\n');
        const outras = await outra.evaluate(() => globalThis.linhas);
        assert.ok(depois.includes(DIALOGO.GRAVADA), depois);
        assert.deepEqual(await ficheiroDoNavegador(pagina), Buffer.from(`${ANTES}${outras}ana ${PONTOS}\n`));
    },

    // Another tab holds the file's lock all the while: the save waits its
    // 3 s, then says it failed, and writes nothing.
    async trincoAlheio(trabalho) {
        const { endereco, navegador, pagina } = await comAsLinhasDeAntes(trabalho);
        const outra = await segurarOTrinco(navegador, endereco);
        await teclar(pagina, TIROS, { linhaALinha: true });
        const inicio = Date.now();
        const depois = await responder(pagina, 'ana\n');
        const espera = Date.now() - inicio;
        assert.ok(depois.includes(DIALOGO.ERRO_FICHEIRO));
        assert.ok(espera >= 3000, `waited ${espera} ms`);
        assert.deepEqual(await ficheiroDoNavegador(pagina), Buffer.from(ANTES));
        await outra.close();
        assert.equal(await ganharEGravar(await abrir(navegador, endereco), 'ana'), 'gravada');
    },
};

await correr(casos);
