// @ts-check
// Serves the browser's site (a folder) on this machine alone, with the
// types a browser needs (application/wasm for the game) and the page's
// Content Security Policy as a header too, where it also forbids framing.
//   node scripts/servir_site.mjs PASTA [PORTA]
// prints the address, and serves until stopped. Imported, servir(pasta,
// porta) resolves with the running server and its address.
//
// It serves on while the site is rebuilt under it: a path is resolved to
// its real path, which must lie inside the folder (a link out of it is not
// there), and the file is then opened, never followed through a link, and
// looked at through that one descriptor; a file that is gone or was never
// there is a 404, one it may not read a 403, and whatever fails ends that
// answer alone. A build writes its files in place, so a file may change
// as it is read: it is read whole before its answer starts, whose length
// is the bytes read, and one that a write met while it was read is a 503,
// never a mix of two versions nor an answer that is not its length.
import { constants, readFileSync, realpathSync } from 'node:fs';
import { open, realpath } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TIPOS = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.svg': 'image/svg+xml',
    '.webmanifest': 'application/manifest+json',
    '.txt': 'text/plain; charset=utf-8',
};

// The page's own policy, as its index.html writes it, and what only a
// header can say: that no other page may frame it.
/** @param {string} raiz */
function politicaDe(raiz) {
    const pagina = readFileSync(join(raiz, 'index.html'), 'utf8');
    const politica = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(pagina);
    if (politica === null) throw new Error(`${raiz}/index.html has no Content-Security-Policy`);
    return `${politica[1]}; frame-ancestors 'none'`;
}

/** @param {import('node:http').ServerResponse} resposta @param {number} estado */
function recusar(resposta, estado) {
    resposta.writeHead(estado, { 'Content-Type': 'text/plain; charset=utf-8' });
    resposta.end(`${estado}\n`);
}

// The status for a path that could not be resolved or opened.
/** @param {unknown} erro */
const estadoDe = (erro) => {
    const codigo = /** @type {{code?: string}} */ (erro)?.code;
    return codigo === 'EACCES' || codigo === 'EPERM' ? 403 : 404;
};

/** @param {string} raiz @param {string} politica @param {import('node:http').IncomingMessage} pedido
 *  @param {import('node:http').ServerResponse} resposta */
async function responder(raiz, politica, pedido, resposta) {
    let caminho;
    try {
        caminho = decodeURIComponent(new URL(pedido.url ?? '', 'http://localhost').pathname);
    } catch {
        return recusar(resposta, 404);
    }
    if (caminho.endsWith('/')) caminho += 'index.html';
    const tipo = TIPOS[/** @type {keyof typeof TIPOS} */ (extname(caminho))];
    if (tipo === undefined || (pedido.method !== 'GET' && pedido.method !== 'HEAD')) return recusar(resposta, 404);
    let real;
    try {
        real = await realpath(join(raiz, caminho));
    } catch (erro) {
        return recusar(resposta, estadoDe(erro));
    }
    if (!real.startsWith(raiz + sep)) return recusar(resposta, 404);
    let ficheiro;
    try {
        ficheiro = await open(real, constants.O_RDONLY | constants.O_NOFOLLOW);
    } catch (erro) {
        return recusar(resposta, estadoDe(erro));
    }
    let bytes;
    try {
        const antes = await ficheiro.stat({ bigint: true });
        if (!antes.isFile()) return recusar(resposta, 404);
        bytes = await ficheiro.readFile();
        // A write changes the size or the time of last write; one of the
        // same size in the same tick of the clock as the last is not seen.
        const depois = await ficheiro.stat({ bigint: true });
        if (depois.size !== antes.size || depois.mtimeNs !== antes.mtimeNs) return recusar(resposta, 503);
    } catch {
        return recusar(resposta, 404);
    } finally {
        await ficheiro.close().catch(() => {});
    }
    resposta.writeHead(200, {
        'Content-Type': tipo,
        'Content-Length': bytes.length,
        'Content-Security-Policy': politica,
        'X-Content-Type-Options': 'nosniff',
        'Cache-Control': 'no-cache',
    });
    resposta.end(bytes);
}

/** @param {string} pasta @param {number} [porta] */
export function servir(pasta, porta = 0) {
    const raiz = realpathSync(pasta);
    const politica = politicaDe(raiz);
    const servidor = createServer((pedido, resposta) => {
        responder(raiz, politica, pedido, resposta).catch(() => resposta.destroy());
    });
    servidor.on('clientError', (_erro, ligacao) => ligacao.destroy());
    return new Promise((cumprir, falhar) => {
        servidor.once('error', falhar);
        servidor.listen(porta, '127.0.0.1', () => {
            const endereco = /** @type {import('node:net').AddressInfo} */ (servidor.address());
            cumprir({ servidor, endereco: `http://127.0.0.1:${endereco.port}/` });
        });
    });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
    const [pasta, porta] = process.argv.slice(2);
    if (pasta === undefined) {
        console.error('uso: node servir_site.mjs PASTA [PORTA]');
        process.exit(2);
    }
    const { endereco } = await servir(pasta, Number(porta ?? 0));
    console.log(`O jogo esta em ${endereco} (Ctrl-C para parar).`);
}
