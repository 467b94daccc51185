// @ts-check
// The page as a player meets it: a new game once one ends, offline play
// once visited, scores.txt downloaded and loaded, nothing fetched from
// elsewhere, and what a browser needs to install it.
import assert from 'node:assert/strict';
import { appendFileSync, cpSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { extname, join } from 'node:path';

import {
    DIALOGO, FONTE, abrir, carregar, comoTexto, correr, descarregar, escrito, esperarPrompt, ficheiroDoNavegador, fim,
    naConsola, noQuadro, saida, soEm, teclar,
} from './apoio.mjs';

const VITORIA = readFileSync(join(FONTE, 'tests', 'sessoes', 'vitoria', 'entrada'));
const CORPUS = join(FONTE, 'fuzz', 'corpus', 'scores');

// The server's answer to a GET of caminho: status, type and headers.
function pedir(endereco, caminho) {
    return new Promise((cumprir, falhar) => {
        const pedido = request(new URL(endereco), { path: caminho }, (resposta) => {
            resposta.resume();
            cumprir([resposta.statusCode, resposta.headers['content-type'], resposta.headers]);
        });
        pedido.on('error', falhar);
        pedido.end();
    });
}

// A plain static server, as the README allows: the site's files with
// their types and no header else; and extra pages of its own, by name.
function servirSimples(trabalho, extra = {}) {
    const tipos = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
                    '.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.txt': 'text/plain',
                    '.webmanifest': 'application/manifest+json' };
    const servidor = createServer((pedido, resposta) => {
        const caminho = new URL(pedido.url, 'http://localhost').pathname.replace(/\/$/, '/index.html');
        let bytes;
        try {
            bytes = extra[caminho] ?? readFileSync(join(process.env.QUIMBERLOSTAN_SITE, caminho));
        } catch {
            resposta.writeHead(404);
            resposta.end();
            return;
        }
        resposta.writeHead(200, { 'Content-Type': tipos[extname(caminho)] ?? 'application/octet-stream' });
        resposta.end(bytes);
    });
    trabalho.servidores.push(servidor);
    return new Promise((cumprir) => servidor.listen(0, '127.0.0.1', () => cumprir(`http://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (servidor.address()).port}/`)));
}

const casos = {
    // The end is said on the page; Enter, or the button, starts a new game
    // in the same terminal, and the keys typed at the ended game go nowhere.
    async novoJogo(trabalho) {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        await teclar(pagina, '0\n');
        assert.equal(await fim(pagina), 0);
        assert.equal(await pagina.$eval('#fim', (fim) => fim.hidden), false);
        const umJogo = await saida(pagina);
        assert.equal(comoTexto(umJogo), DIALOGO.MENU + DIALOGO.A_SAIR);
        await teclar(pagina, '2');
        await pagina.keyboard.press('Enter');
        await esperarPrompt(pagina, umJogo.length);
        assert.equal(await pagina.$eval('#fim', (fim) => fim.hidden), true);
        await teclar(pagina, '\x04');
        assert.equal(await fim(pagina), 0);
        await pagina.click('#novo');
        await esperarPrompt(pagina, 2 * umJogo.length);
        // The game ended by Ctrl-D wrote what a game with no input writes.
        const semEntrada = comoTexto(readFileSync(join(FONTE, 'tests', 'sessoes', 'sem_entrada', 'saida')));
        assert.equal(comoTexto(await saida(pagina)), DIALOGO.MENU + DIALOGO.A_SAIR + semEntrada + DIALOGO.MENU);
    },

    // One visit, then the server gone and the network cut: a reload plays
    // a whole match from the service worker's cache, and saves it.
    async semRede(trabalho) {
        const { servidor, endereco } = await trabalho.servir();
        const navegador = await trabalho.navegador();
        let pagina = await abrir(navegador, endereco);
        await pagina.evaluate(() => navigator.serviceWorker.ready);
        await pagina.waitForFunction(() => navigator.serviceWorker.controller !== null, { polling: 20 });
        // The browser's open connections too, or close would wait for them.
        const fechado = new Promise((fechado) => servidor.close(fechado));
        servidor.closeAllConnections();
        await fechado;
        // WebDriver cannot cut a WebKitGTK page's network: there the
        // closed server is the cut.
        if (trabalho.motor !== 'webkit') await pagina.setOfflineMode(true);
        await pagina.reload();
        await esperarPrompt(pagina, 0);
        await teclar(pagina, comoTexto(VITORIA) + '\x04', { linhaALinha: true });
        assert.equal(await fim(pagina), 0);
        assert.deepEqual(await saida(pagina), readFileSync(join(FONTE, 'tests', 'sessoes', 'vitoria', 'saida')));
        assert.deepEqual(await ficheiroDoNavegador(pagina), readFileSync(join(FONTE, 'tests', 'sessoes', 'vitoria', 'depois')));
    },

    // Every hostile file of the fuzz corpus, loaded through the page's
    // button, lists exactly as the console game lists it from disk, and
    // downloads as the very bytes loaded.
    async carregarEDescarregar(trabalho) {
        const { endereco } = await trabalho.servir();
        const navegador = await trabalho.navegador();
        const pagina = await abrir(navegador, endereco);
        const ficheiros = readdirSync(CORPUS).sort();
        assert.ok(ficheiros.length > 0);
        for (const nome of ficheiros) {
            const bytes = readFileSync(join(CORPUS, nome));
            assert.match(await carregar(pagina, trabalho, bytes), /carregado/, nome);
            assert.deepEqual(await ficheiroDoNavegador(pagina), bytes, nome);
            const antes = await escrito(pagina);
            await teclar(pagina, '2\n');
            await esperarPrompt(pagina, antes);
            // The console's menu, table, menu and goodbye: the page's game
            // has written the table and menu.
            const consola = naConsola(trabalho, Buffer.from('2\n0\n'), bytes).saida;
            const tabela = consola.subarray(DIALOGO.MENU.length, consola.length - DIALOGO.A_SAIR.length);
            assert.deepEqual(await saida(pagina, antes), tabela, nome);
        }
        // The last of them, downloaded.
        assert.deepEqual(await descarregar(pagina, trabalho), readFileSync(join(CORPUS, ficheiros[ficheiros.length - 1])));
    },

    // With no scores yet, there is nothing to download, and the page says so.
    async descarregarSemFicheiro(trabalho) {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        await pagina.click('#descarregar');
        await pagina.waitForFunction(() => document.getElementById('estado').textContent !== '', { polling: 20 });
        assert.match(await pagina.$eval('#estado', (estado) => estado.textContent), /Ainda nao existem/);
    },

    // Every request a whole session makes goes to the page's own origin
    // (the requests the browser reports; WebDriver reports none, so in
    // WebKitGTK those the page's Resource Timing saw); the policy is sent
    // as a header and written in the page, and it stops an inline script
    // and a connection elsewhere.
    async nadaDeFora(trabalho) {
        const { endereco } = await trabalho.servir();
        const origem = new URL(endereco).origin;
        const navegador = await trabalho.navegador();
        let pedidos = [];
        const pagina = await navegador.newPage();
        pagina.on('request', (pedido) => pedidos.push(pedido.url()));
        await pagina.goto(endereco + '?registo=1&hora=777');
        await esperarPrompt(pagina, 0);
        await pagina.evaluate(() => navigator.serviceWorker.ready);
        await teclar(pagina, comoTexto(VITORIA) + '\x04', { linhaALinha: true });
        assert.equal(await fim(pagina), 0);
        if (trabalho.motor === 'webkit')
            pedidos = await pagina.evaluate(() => performance.getEntriesByType('resource').map((entrada) => entrada.name));
        assert.ok(pedidos.some((url) => url.endsWith('quimberlostan.wasm')), pedidos.join());
        const estranhos = pedidos.filter((url) => new URL(url).origin !== origem);
        assert.deepEqual(estranhos, []);
        const politica = (await pedir(endereco, '/'))[2]['content-security-policy'];
        assert.match(politica, /script-src 'self' 'wasm-unsafe-eval';/);
        assert.match(politica, /frame-ancestors 'none'/);
        const naPagina = await pagina.$eval('meta[http-equiv="Content-Security-Policy"]', (meta) => meta.content);
        for (const politicaDe of [politica, naPagina])
            for (const regra of ["default-src 'self'", "connect-src 'self'", "frame-src 'none'", "object-src 'none'"])
                assert.ok(politicaDe.includes(regra), `${regra} in ${politicaDe}`);
        const barrado = await pagina.evaluate(async () => {
            const violacoes = [];
            document.addEventListener('securitypolicyviolation', (evento) => violacoes.push(evento.violatedDirective));
            const script = document.createElement('script');
            script.textContent = 'globalThis.correu = true;';
            document.body.append(script);
            const fora = await fetch('http://127.0.0.2:9/').then(
                () => 'fetched',
                () => 'refused',
            );
            await new Promise((r) => setTimeout(r, 50));
            return { correu: globalThis.correu === true, fora, violacoes };
        });
        assert.equal(barrado.correu, false);
        assert.equal(barrado.fora, 'refused');
        assert.ok(barrado.violacoes.some((d) => d.startsWith('script-src')), barrado.violacoes.join());
        assert.ok(barrado.violacoes.some((d) => d.startsWith('connect-src')), barrado.violacoes.join());
    },

    // Under a server that sends no frame-ancestors, a page of another
    // origin (another port) that frames the game's gets a refusal and no
    // game; a page of the game's own origin may frame it, and it plays.
    async moldura(trabalho) {
        const moldura = (endereco) => `<!DOCTYPE html><title>moldura</title><iframe src="${endereco}?registo=1"></iframe>`;
        const jogo = await servirSimples(trabalho, { '/propria.html': moldura('/') });
        const alheia = await servirSimples(trabalho, { '/alheia.html': moldura(jogo) });
        const navegador = await trabalho.navegador();
        const pagina = await navegador.newPage();
        const noJogo = () =>
            new Promise((cumprir) => {
                const ver = () => {
                    if (document.getElementById('recusada') !== null) cumprir({ recusada: true, jogo: globalThis.quimberlostan !== undefined, terminal: document.querySelector('.xterm') !== null });
                    else if (globalThis.quimberlostan?.lendo()) cumprir({ recusada: false, jogo: true, terminal: true });
                    else setTimeout(ver, 20);
                };
                ver();
            });
        await pagina.goto(`${alheia}alheia.html`);
        assert.deepEqual(await noQuadro(pagina, noJogo), { recusada: true, jogo: false, terminal: false });
        await pagina.goto(`${jogo}propria.html`);
        assert.deepEqual(await noQuadro(pagina, noJogo), { recusada: false, jogo: true, terminal: true });
    },

    // The site is updated under an open page (its worker changed, its
    // .wasm now one no game can run from): the page ends its game and
    // starts another of its own version, says there is a new one, and
    // offers the reload between games only. The reload brings the new one.
    async atualizar(trabalho) {
        const pasta = trabalho.caminho('site');
        cpSync(process.env.QUIMBERLOSTAN_SITE, pasta, { recursive: true });
        const { endereco } = await trabalho.servir(pasta);
        const pagina = await abrir(await trabalho.navegador(), endereco);
        await pagina.evaluate(() => navigator.serviceWorker.ready);
        await pagina.waitForFunction(() => navigator.serviceWorker.controller !== null, { polling: 20 });
        appendFileSync(join(pasta, 'sw.js'), '// another version\n');
        writeFileSync(join(pasta, 'quimberlostan.wasm'), 'no game here\n');
        const aviso = () => ({
            texto: document.getElementById('aviso-versao').hidden ? null : document.getElementById('texto-versao').textContent,
            recarregar: !document.getElementById('recarregar').hidden,
        });
        await teclar(pagina, '0\n');
        assert.equal(await fim(pagina), 0);
        await pagina.waitForFunction(() => !document.getElementById('aviso-versao').hidden, { polling: 20 });
        assert.deepEqual(await pagina.evaluate(aviso), { texto: 'Ha uma versao nova do jogo.', recarregar: true });
        const umJogo = await escrito(pagina);
        await teclar(pagina, '\n');
        await esperarPrompt(pagina, umJogo);
        assert.deepEqual(await pagina.evaluate(aviso), {
            texto: 'Ha uma versao nova do jogo: pode recarregar a pagina quando este jogo acabar.',
            recarregar: false,
        });
        await teclar(pagina, '0\n');
        assert.equal(await fim(pagina), 0);
        assert.equal(comoTexto(await saida(pagina)), (DIALOGO.MENU + DIALOGO.A_SAIR).repeat(2));
        assert.deepEqual(await pagina.evaluate(aviso), { texto: 'Ha uma versao nova do jogo.', recarregar: true });
        await pagina.evaluate(() => (globalThis.antesDeRecarregar = true));
        await pagina.click('#recarregar');
        await pagina.waitForFunction(
            () => globalThis.antesDeRecarregar === undefined && /Nao foi possivel correr o jogo/.test(document.getElementById('estado').textContent),
            { polling: 20 },
        );
    },

    // What Chromium asks of an installable web app: none of its errors.
    instalavel: soEm(['chromium'], 'installability is what Chromium reports through its own protocol', async (trabalho) => {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        await pagina.evaluate(() => navigator.serviceWorker.ready);
        const sessao = await pagina.createCDPSession();
        const { installabilityErrors } = await sessao.send('Page.getInstallabilityErrors');
        assert.deepEqual(installabilityErrors, []);
        const { url, data } = await sessao.send('Page.getAppManifest');
        assert.ok(url.endsWith('manifest.webmanifest'), url);
        assert.equal(JSON.parse(data).name, 'QUIMBERLOSTAN');
    }),
};

await correr(casos);
