// @ts-check
// The server that plays the site (scripts/servir_site.mjs), started as a
// player starts it, on a copy of the site in the test's folder, as an
// ordinary user (a child dropped to nobody when the test runs as root, so
// that a file it may not read is one): it gives nothing outside its
// folder, links out of it included; a file gone or unreadable is a 404 or
// a 403 and it serves on; and it lives through 50 rebuilds of the site
// while 8 clients ask for every file.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { cp, rm } from 'node:fs/promises';
import { request } from 'node:http';
import { join } from 'node:path';

import { FONTE, correr, semNavegador } from './apoio.mjs';

const SITE = /** @type {string} */ (process.env.QUIMBERLOSTAN_SITE);
const NINGUEM = 65534;

// One request on a connection of its own: its status, type and body. It
// settles however the answer ends: an answer cut short, one that runs past
// its length, or a connection that fails, is an error that names the path.
/** @param {string} endereco @param {string} caminho
 *  @returns {Promise<{estado: number | undefined, tipo: string | undefined, corpo: Buffer}>} */
function pedir(endereco, caminho) {
    return new Promise((cumprir, falhar) => {
        const pedido = request(new URL(endereco), { path: caminho, agent: false }, (resposta) => {
            /** @type {Buffer[]} */
            const pedacos = [];
            resposta.on('data', (pedaco) => pedacos.push(pedaco));
            // Its last event, after the end or after a failure.
            resposta.on('close', () => {
                if (!resposta.complete) return falhar(new Error(`${caminho}: the answer was cut short`));
                const tipo = resposta.headers['content-type'];
                cumprir({ estado: resposta.statusCode, tipo, corpo: Buffer.concat(pedacos) });
            });
        });
        pedido.on('error', (erro) => falhar(new Error(`${caminho}: ${erro.message}`)));
        pedido.end();
    });
}

const estadoDe = async (/** @type {string} */ endereco, /** @type {string} */ caminho) =>
    (await pedir(endereco, caminho)).estado;

// The site laid out as its build lays it: the folder removed, then every
// file copied anew.
/** @param {string} pasta */
async function montar(pasta) {
    await rm(pasta, { recursive: true, force: true });
    await cp(SITE, pasta, { recursive: true });
}

// The server on a copy of the site, as its own process: its address, and
// the process, whose end the test would see. The kernel ends it when the
// test's process ends, however that ends (setpriv --pdeathsig), and the
// test does not wait for it: a test that fails, even by a crash, never
// leaves it serving on, holding the output the test runner waits on.
/** @param {any} trabalho */
async function servidor(trabalho) {
    chmodSync(trabalho.pasta, 0o755);
    const pasta = trabalho.caminho('site');
    await montar(pasta);
    const comoNinguem = process.getuid?.() === 0 ? { uid: NINGUEM, gid: NINGUEM } : {};
    const processo = spawn('setpriv', ['--pdeathsig', 'KILL', process.execPath,
                                       join(FONTE, 'scripts', 'servir_site.mjs'), pasta, '0'],
                           { stdio: ['ignore', 'pipe', 'inherit'], ...comoNinguem });
    const endereco = await new Promise((cumprir, falhar) => {
        let dito = '';
        processo.stdout.on('data', (bytes) => {
            dito += bytes;
            const achado = /http:\/\/127\.0\.0\.1:[0-9]+\//.exec(dito);
            if (achado) cumprir(achado[0]);
        });
        processo.once('exit', (estado) => falhar(new Error(`the server ended (${estado}): ${dito}`)));
        processo.once('error', falhar);
    });
    processo.unref();
    /** @type {import('node:net').Socket} */ (processo.stdout).unref();
    return { pasta, endereco, processo };
}

/** @param {any} trabalho @param {(servido: {pasta: string, endereco: string, processo: import('node:child_process').ChildProcess}) => Promise<void>} corpo */
async function comServidor(trabalho, corpo) {
    const servido = await servidor(trabalho);
    await corpo(servido);
    assert.equal(servido.processo.exitCode, null, 'the server died');
    assert.equal(await estadoDe(servido.endereco, '/'), 200);
}

const casos = {
    // Nothing outside the folder, and only the types it knows. The site's
    // folder lies in the test's, beside other files; an escaped slash is
    // the one way past the address's own "..".
    soOSitio: semNavegador((trabalho) =>
        comServidor(trabalho, async ({ pasta, endereco }) => {
            writeFileSync(trabalho.caminho('segredo.txt'), 'segredo\n');
            const { estado, tipo } = await pedir(endereco, '/quimberlostan.wasm');
            assert.deepEqual([estado, tipo], [200, 'application/wasm']);
            for (const caminho of ['/../segredo.txt', '/%2e%2e/segredo.txt', '/..%2fsegredo.txt', '/..%5csegredo.txt',
                                   '/../../../../etc/passwd', '/%00', '/%', '/sw.js.in', '/nada.wasm', '/xterm'])
                assert.equal(await estadoDe(endereco, caminho), 404, caminho);
            assert.ok(readdirSync(pasta).includes('index.html'));
        })),

    // A link that leads out of the folder is not there, whatever it leads
    // to; one that stays inside is served.
    ligacoes: semNavegador((trabalho) =>
        comServidor(trabalho, async ({ pasta, endereco }) => {
            writeFileSync(trabalho.caminho('segredo.txt'), 'segredo\n');
            symlinkSync('/etc/passwd', join(pasta, 'passwd.txt'));
            symlinkSync(trabalho.caminho('segredo.txt'), join(pasta, 'segredo.txt'));
            symlinkSync(trabalho.pasta, join(pasta, 'fora'));
            symlinkSync('nada.txt', join(pasta, 'perdida.txt'));
            symlinkSync('LICENSE.txt', join(pasta, 'licenca.txt'));
            for (const caminho of ['/passwd.txt', '/segredo.txt', '/fora/segredo.txt', '/perdida.txt'])
                assert.equal(await estadoDe(endereco, caminho), 404, caminho);
            const { estado, tipo } = await pedir(endereco, '/licenca.txt');
            assert.deepEqual([estado, tipo], [200, 'text/plain; charset=utf-8']);
        })),

    // A file it may not read, or one in a folder it may not enter, is a
    // 403; a file gone is a 404; and it serves on.
    semLeitura: semNavegador((trabalho) =>
        comServidor(trabalho, async ({ pasta, endereco }) => {
            chmodSync(join(pasta, 'LICENSE.txt'), 0o000);
            chmodSync(join(pasta, 'xterm'), 0o000);
            rmSync(join(pasta, 'estilo.css'));
            assert.equal(await estadoDe(endereco, '/LICENSE.txt'), 403);
            assert.equal(await estadoDe(endereco, '/xterm/xterm.css'), 403);
            assert.equal(await estadoDe(endereco, '/estilo.css'), 404);
            chmodSync(join(pasta, 'xterm'), 0o755);
            assert.equal(await estadoDe(endereco, '/xterm/xterm.css'), 200);
        })),

    // 50 rebuilds while 8 clients ask, one request after another, for
    // every file of the site: each answer is a 200 or a 404 (the file was
    // gone at that moment), never a closed connection, and the server
    // lives on. A client stops at its first failure, which the case
    // reports once the rebuilds are done.
    reconstrucoes: semNavegador((trabalho) =>
        comServidor(trabalho, async ({ pasta, endereco }) => {
            const ficheiros = readdirSync(SITE, { recursive: true, withFileTypes: true })
                .filter((entrada) => entrada.isFile())
                .map((entrada) => join('/', (entrada.parentPath ?? /** @type {any} */ (entrada).path).slice(SITE.length), entrada.name));
            let montando = true;
            /** @type {Record<string, number>} */
            const estados = {};
            /** @type {string[]} */
            const falhas = [];
            const clientes = Array.from({ length: 8 }, async (_, cliente) => {
                try {
                    for (let i = cliente; montando; i++) {
                        const caminho = ficheiros[i % ficheiros.length];
                        const estado = await estadoDe(endereco, caminho);
                        estados[String(estado)] = (estados[String(estado)] ?? 0) + 1;
                    }
                } catch (erro) {
                    falhas.push(String(erro));
                }
            });
            for (let i = 0; i < 50; i++) await montar(pasta);
            montando = false;
            await Promise.all(clientes);
            assert.deepEqual(falhas, []);
            assert.deepEqual(Object.keys(estados).filter((estado) => estado !== '200' && estado !== '404'), []);
            assert.ok(estados['200'] > 0, JSON.stringify(estados));
        })),
};

await correr(casos);
