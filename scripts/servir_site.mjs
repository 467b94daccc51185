// Serves the browser's site (a folder) on this machine alone, with the
// types a browser needs (application/wasm for the game) and the page's
// Content Security Policy as a header too, where it also forbids framing.
//   node scripts/servir_site.mjs PASTA [PORTA]
// prints the address, and serves until stopped. Imported, servir(pasta,
// porta) resolves with the running server and its address.
import { createReadStream, readFileSync } from 'node:fs';
import { stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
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
function politicaDe(raiz) {
    const pagina = readFileSync(join(raiz, 'index.html'), 'utf8');
    const politica = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(pagina);
    if (politica === null) throw new Error(`${raiz}index.html has no Content-Security-Policy`);
    return `${politica[1]}; frame-ancestors 'none'`;
}

export function servir(pasta, porta = 0) {
    const raiz = normalize(pasta + sep);
    const politica = politicaDe(raiz);
    const servidor = createServer(async (pedido, resposta) => {
        let caminho;
        try {
            caminho = decodeURIComponent(new URL(pedido.url, 'http://localhost').pathname);
        } catch {
            caminho = '';
        }
        if (caminho.endsWith('/')) caminho += 'index.html';
        const ficheiro = normalize(join(raiz, caminho));
        const tipo = TIPOS[extname(ficheiro)];
        let informacao = null;
        if (ficheiro.startsWith(raiz) && tipo !== undefined && (pedido.method === 'GET' || pedido.method === 'HEAD'))
            informacao = await stat(ficheiro).catch(() => null);
        if (informacao === null || !informacao.isFile()) {
            resposta.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
            resposta.end('404\n');
            return;
        }
        resposta.writeHead(200, {
            'Content-Type': tipo,
            'Content-Length': informacao.size,
            'Content-Security-Policy': politica,
            'X-Content-Type-Options': 'nosniff',
            'Cache-Control': 'no-cache',
        });
        if (pedido.method === 'HEAD') resposta.end();
        else createReadStream(ficheiro).pipe(resposta);
    });
    return new Promise((cumprir, falhar) => {
        servidor.once('error', falhar);
        servidor.listen(porta, '127.0.0.1', () => {
            cumprir({ servidor, endereco: `http://127.0.0.1:${servidor.address().port}/` });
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
