// @ts-check
// The server that plays the site (scripts/servir_site.mjs), started as a
// player starts it, on a copy of the site in the test's folder, as an
// ordinary user (a child dropped to nobody when the test runs as root, so
// that a file it may not read is one): it gives nothing outside its
// folder, links out of it included; a file gone or unreadable is a 404 or
// a 403 and it serves on; it lives through 50 rebuilds of the site while 8
// clients ask for every file; and a file written while it is read is sent
// whole, as one version, or refused, never cut short or run over.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
    appendFileSync, chmodSync, copyFileSync, readFileSync, readdirSync, renameSync, rmSync, symlinkSync, truncateSync,
    utimesSync, writeFileSync,
} from 'node:fs';
import { cp, open, rm } from 'node:fs/promises';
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
// The script it runs is a copy in the test's folder: nobody may not reach
// the clone (under root's home, say).
/** @param {any} trabalho */
async function servidor(trabalho) {
    chmodSync(trabalho.pasta, 0o755);
    const pasta = trabalho.caminho('site');
    await montar(pasta);
    const programa = trabalho.caminho('servir_site.mjs');
    copyFileSync(join(FONTE, 'scripts', 'servir_site.mjs'), programa);
    const comoNinguem = process.getuid?.() === 0 ? { uid: NINGUEM, gid: NINGUEM } : {};
    const processo = spawn('setpriv', ['--pdeathsig', 'KILL', process.execPath, programa, pasta, '0'],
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

// A file rewritten in place while the server reads it, at a moment the
// test chooses: mudar runs once, inside the server's next look at a file
// (its stat through the descriptor), after that look returns; or inside
// its next read of a whole file, between the read's two halves, as a
// read in pieces meets a write. The server runs in this process, so the
// hook is on the descriptors' own class; it takes itself off when used,
// and each returns what takes it off unused.
const MOMENTOS = {
    depoisDeOlhar: /** @param {any} classe @param {() => void} mudar */ (classe, mudar) => {
        const olhar = classe.stat;
        classe.stat = async function (/** @type {any} */ ...argumentos) {
            classe.stat = olhar;
            const visto = await olhar.apply(this, argumentos);
            mudar();
            return visto;
        };
        return () => (classe.stat = olhar);
    },
    aMeioDeLer: /** @param {any} classe @param {() => void} mudar */ (classe, mudar) => {
        const lerTudo = classe.readFile;
        classe.readFile = async function () {
            classe.readFile = lerTudo;
            const tamanho = Number((await this.stat()).size);
            const metade = Buffer.alloc(tamanho >> 1);
            await this.read(metade, 0, metade.length, 0);
            mudar();
            const resto = Buffer.alloc(tamanho - metade.length);
            const { bytesRead } = await this.read(resto, 0, resto.length, metade.length);
            return Buffer.concat([metade, resto.subarray(0, bytesRead)]);
        };
        return () => (classe.readFile = lerTudo);
    },
};

// The file's first version, 576 bytes, written at a time long past, so
// that a write now is seen in its time of last write too.
const ANTES = Buffer.from('versao 1\n'.repeat(64));
const OUTRA = Buffer.from('versao 2\n'.repeat(64));
const ANTIGA = 1e9;

// How the file changes: grown, cut shorter, the same size with other
// bytes, cut shorter with its time put back (two writes in one tick of
// the clock), or another file renamed over it.
const MUDANCAS = {
    cresce: (/** @type {string} */ caminho) => appendFileSync(caminho, 'versao 3\n'),
    encolhe: (/** @type {string} */ caminho) => truncateSync(caminho, 100),
    reescrito: (/** @type {string} */ caminho) => writeFileSync(caminho, OUTRA),
    encolheNoMesmoTique: (/** @type {string} */ caminho) => {
        truncateSync(caminho, 100);
        utimesSync(caminho, ANTIGA, ANTIGA);
    },
    trocado: (/** @type {string} */ caminho) => {
        writeFileSync(`${caminho}.novo`, OUTRA);
        renameSync(`${caminho}.novo`, caminho);
    },
};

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
    // every file of the site: each answer is a 200, a 404 (the file was
    // gone at that moment) or a 503 (it was being written as it was read),
    // never a closed connection; a 200 is as much of the file as the copy
    // had written, from its start; and after them the server lives on and
    // sends every file whole. A client stops at its first failure, which
    // the case reports once the rebuilds are done.
    reconstrucoes: semNavegador((trabalho) =>
        comServidor(trabalho, async ({ pasta, endereco }) => {
            const ficheiros = readdirSync(SITE, { recursive: true, withFileTypes: true })
                .filter((entrada) => entrada.isFile())
                .map((entrada) => join('/', (entrada.parentPath ?? /** @type {any} */ (entrada).path).slice(SITE.length), entrada.name));
            const conteudos = new Map(ficheiros.map((caminho) => [caminho, readFileSync(join(SITE, caminho))]));
            let montando = true;
            /** @type {Record<string, number>} */
            const estados = {};
            /** @type {string[]} */
            const falhas = [];
            const clientes = Array.from({ length: 8 }, async (_, cliente) => {
                try {
                    for (let i = cliente; montando; i++) {
                        const caminho = ficheiros[i % ficheiros.length];
                        const { estado, corpo } = await pedir(endereco, caminho);
                        estados[String(estado)] = (estados[String(estado)] ?? 0) + 1;
                        const inicio = conteudos.get(caminho)?.subarray(0, corpo.length);
                        if (estado === 200 && !corpo.equals(/** @type {Buffer} */ (inicio)))
                            throw new Error(`${caminho}: ${corpo.length} bytes that are not the file's`);
                    }
                } catch (erro) {
                    falhas.push(String(erro));
                }
            });
            for (let i = 0; i < 50; i++) await montar(pasta);
            montando = false;
            await Promise.all(clientes);
            assert.deepEqual(falhas, []);
            assert.deepEqual(Object.keys(estados).filter((estado) => !['200', '404', '503'].includes(estado)), []);
            assert.ok(estados['200'] > 0, JSON.stringify(estados));
            for (const caminho of ficheiros) {
                const { estado, corpo } = await pedir(endereco, caminho);
                assert.equal(estado, 200, caminho);
                assert.ok(corpo.equals(/** @type {Buffer} */ (conteudos.get(caminho))), caminho);
            }
        })),

    // A file written while the server reads it, at each moment (MOMENTOS)
    // in each way (MUDANCAS): the answer is the whole of one version of
    // it, the one before or the one after, or a 503; never a connection
    // cut short or running past its length. The next request gets the
    // file as it now is, whole.
    escritoAoLer: semNavegador(async (trabalho) => {
        const pasta = trabalho.caminho('site');
        await montar(pasta);
        const { endereco } = await trabalho.servir(pasta);
        const caminho = join(pasta, 'mudado.txt');
        const descritor = await open(join(pasta, 'index.html'));
        const classe = Object.getPrototypeOf(descritor);
        await descritor.close();
        /** @type {string[]} */
        const falhas = [];
        for (const [momento, enganchar] of Object.entries(MOMENTOS)) {
            for (const [mudanca, mudar] of Object.entries(MUDANCAS)) {
                const caso = `${mudanca} ${momento}`;
                writeFileSync(caminho, ANTES);
                utimesSync(caminho, ANTIGA, ANTIGA);
                let mudou = false;
                const desenganchar = enganchar(classe, () => {
                    mudar(caminho);
                    mudou = true;
                });
                try {
                    const { estado, corpo } = await pedir(endereco, '/mudado.txt');
                    const agora = readFileSync(caminho);
                    if (!mudou) falhas.push(`${caso}: the file did not change while the server read it`);
                    else if (!(estado === 503 || (estado === 200 && (corpo.equals(ANTES) || corpo.equals(agora)))))
                        falhas.push(`${caso}: ${estado}, ${corpo.length} bytes, neither version whole`);
                    const depois = await pedir(endereco, '/mudado.txt');
                    if (depois.estado !== 200 || !depois.corpo.equals(agora))
                        falhas.push(`${caso}: then ${depois.estado}, ${depois.corpo.length} bytes, not the file now`);
                } catch (erro) {
                    falhas.push(`${caso}: ${erro}`);
                } finally {
                    desenganchar();
                }
            }
        }
        assert.deepEqual(falhas, []);
    }),
};

await correr(casos);
