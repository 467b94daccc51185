// @ts-check
// What the browser's tests share: the site served on this machine, a
// browser of each engine (the system's: Chromium and Firefox ESR driven
// by puppeteer-core, over the DevTools protocol and WebDriver BiDi, and
// WebKitGTK through its WebKitWebDriver, tests/web/webkit.mjs), the page's
// game typed at key by key, the browser's scores.txt read straight from
// IndexedDB, and the console game beside it, through a pipe or in a
// pseudo-terminal. Each test file is a table of cases, each run in every
// engine unless it says why not; ctest runs one case in one engine a
// process:
//   node FILE.mjs CASE ENGINE     (node FILE.mjs --listar names them)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
    accessSync, chmodSync, constants, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync,
    rmSync, statSync, writeFileSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { servir } from '../../scripts/servir_site.mjs';
import { NavegadorWebKit } from './webkit.mjs';

export const FONTE = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const SITE = process.env.QUIMBERLOSTAN_SITE;
const NATIVA = process.env.QUIMBERLOSTAN_NATIVA;
// Loaded on first use: a case's name is listed before npm has installed it.
const puppeteer = () => createRequire(join(process.env.QUIMBERLOSTAN_NPM ?? '', 'node_modules') + '/')('puppeteer-core');

export const DIALOGO = JSON.parse(readFileSync(process.env.QUIMBERLOSTAN_DIALOGO, 'utf8'));
export const SEMENTE = readFileSync(join(FONTE, 'tests', 'semente_das_sessoes'), 'utf8').trim();
export const FICHEIRO = 'scores.txt';
const texto = new TextDecoder();
export const comoTexto = (bytes) => texto.decode(bytes);
// A file of an npm package the build installed.
export const doNpm = (...partes) => join(process.env.QUIMBERLOSTAN_NPM ?? '', 'node_modules', ...partes);

// The engines, by the names the tests' names carry.
export const MOTORES = ['chromium', 'firefox', 'webkit'];

// A browser's program as a player would have it: the setting's, or the
// first of nomes on the PATH.
function programa(variavel, nomes, pacote) {
    if (process.env[variavel]) return process.env[variavel];
    for (const pasta of (process.env.PATH ?? '').split(delimiter)) {
        for (const nome of nomes) {
            const caminho = join(pasta, nome);
            try {
                accessSync(caminho, constants.X_OK);
                return caminho;
            } catch {}
        }
    }
    throw new Error(`no ${nomes.join(' or ')} on the PATH (apt-get install ${pacote}), nor ${variavel}`);
}

// Only in the engines named, for the reason given: a case that needs what
// the others' drivers cannot do.
export function soEm(motores, porque, caso) {
    return Object.assign(caso, { motores, porque });
}

// The cases in groups of tamanho, each group one case that runs its
// members one after the other in the same browser (its launch is most of
// a short case's time), each on an origin of its own (a server of its
// own), so no member sees another's storage or worker; its tabs are
// closed after it. A group fails with every member that failed.
export function emGrupos(casos, tamanho) {
    const grupos = {};
    const nomes = Object.keys(casos);
    for (let i = 0; i < nomes.length; i += tamanho) {
        const membros = nomes.slice(i, i + tamanho);
        const nome = membros.length === nomes.length ? 'todos' : `${membros[0]}_a_${membros[membros.length - 1]}`;
        grupos[nome] = async (trabalho) => {
            trabalho.partilhar = true;
            const falhas = [];
            for (const membro of membros) {
                try {
                    await casos[membro](trabalho);
                } catch (erro) {
                    falhas.push(`${membro}: ${erro?.stack ?? erro}`);
                }
                for (const navegador of trabalho.navegadores) {
                    for (const pagina of navegador.paginasAbertas ?? []) await pagina.close().catch(() => {});
                    navegador.paginasAbertas = [];
                }
            }
            if (falhas.length > 0) throw new Error(`${falhas.length} of ${membros.length} failed:\n${falhas.join('\n\n')}`);
        };
    }
    return grupos;
}

// A case with no browser (the server's), run once, as "node".
export function semNavegador(caso) {
    return Object.assign(caso, { motores: ['node'] });
}

// Where scratch folders go: TMPDIR, else /tmp, /var/tmp or /dev/shm, the
// first the test may write in whose every folder above lets others
// through, so that the server a root test runs as nobody reaches its own.
function baseAoAlcanceDeTodos() {
    const todosPassam = (/** @type {string} */ pasta) => {
        for (let p = pasta; ; p = dirname(p)) {
            if ((statSync(p).mode & 0o001) === 0) return false;
            if (p === dirname(p)) return true;
        }
    };
    for (const pasta of [tmpdir(), '/tmp', '/var/tmp', '/dev/shm']) {
        try {
            accessSync(pasta, constants.W_OK);
            if (statSync(pasta).isDirectory() && todosPassam(realpathSync(pasta))) return pasta;
        } catch {
            // not there, or not the test's to write: the next
        }
    }
    throw new Error('TMPDIR, /tmp, /var/tmp and /dev/shm each sit below a folder closed to others');
}

// A test's own scratch folder, and its browsers' profiles and HOME in
// it: the browser writes nothing anywhere else.
export class Trabalho {
    constructor(motor = 'chromium') {
        this.motor = motor;
        this.partilhar = false;
        /** @type {Record<string, any>} */
        this.partilhados = {};
        this.pasta = mkdtempSync(join(baseAoAlcanceDeTodos(), 'quimberlostan-web-'));
        this.navegadores = [];
        this.servidores = [];
    }

    caminho(...partes) {
        return join(this.pasta, ...partes);
    }

    // The site (or a copy of it) served on the loopback.
    async servir(pasta = SITE) {
        const servido = await servir(pasta);
        this.servidores.push(servido.servidor);
        return servido;
    }

    // A browser of the test's engine on the named profile (a new one each
    // name), headless, or on a display of its own for WebKitGTK; with
    // privado, Firefox's whole browser is a private window; with toque,
    // Firefox's pointer is a finger's (coarse), as Chromium's is on a page
    // given a touch screen (ecraDeTelefone).
    // In a group (emGrupos), the profile's browser already open is shared.
    async navegador(perfil = 'perfil', { privado = false, toque = false } = {}) {
        if (this.partilhar && this.partilhados?.[perfil] !== undefined) return this.partilhados[perfil];
        const casa = this.caminho(`${perfil}-casa`);
        mkdirSync(join(casa, 'descargas'), { recursive: true });
        const ambiente = {
            ...process.env,
            HOME: casa,
            XDG_CONFIG_HOME: join(casa, '.config'),
            XDG_CACHE_HOME: join(casa, '.cache'),
            XDG_DATA_HOME: join(casa, '.local', 'share'),
            XDG_DOWNLOAD_DIR: join(casa, 'descargas'),
        };
        let navegador;
        if (this.motor === 'webkit') {
            navegador = await NavegadorWebKit.lancar(this.caminho(perfil), ambiente);
        } else if (this.motor === 'firefox') {
            navegador = await puppeteer().launch({
                browser: 'firefox',
                executablePath: programa('QUIMBERLOSTAN_FIREFOX', ['firefox-esr', 'firefox'], 'firefox-esr'),
                headless: true,
                userDataDir: this.caminho(perfil),
                env: ambiente,
                // Downloads go to the profile's folder, unasked.
                extraPrefsFirefox: {
                    'browser.download.dir': join(casa, 'descargas'),
                    'browser.download.folderList': 2,
                    'browser.download.useDownloadDir': true,
                    'browser.download.always_ask_before_handling_new_types': false,
                    'browser.helperApps.neverAsk.saveToDisk': 'text/plain',
                    'browser.privatebrowsing.autostart': privado,
                    ...(toque ? { 'ui.primaryPointerCapabilities': 1, 'ui.allPointerCapabilities': 1 } : {}),
                },
            });
        } else {
            const argumentos = [
                '--disable-gpu',
                '--disable-quic',
                '--no-first-run',
                '--disable-background-networking',
                '--disable-component-update',
                '--disable-sync',
                '--disable-default-apps',
                '--password-store=basic',
            ];
            // Chromium will not start as root inside its own sandbox.
            if (process.getuid?.() === 0) argumentos.push('--no-sandbox');
            navegador = await puppeteer().launch({
                executablePath: programa('QUIMBERLOSTAN_CHROMIUM', ['chromium', 'chromium-browser'], 'chromium'),
                headless: true,
                args: argumentos,
                userDataDir: this.caminho(perfil),
                env: ambiente,
            });
        }
        this.navegadores.push(navegador);
        this.partilhados = { ...this.partilhados, [perfil]: navegador };
        return navegador;
    }

    async fechar() {
        for (const navegador of this.navegadores) await navegador.close().catch(() => {});
        for (const servidor of this.servidores) servidor.close();
        rmSync(this.pasta, { recursive: true, force: true });
    }
}

// Opens the page in a new tab of navegador, its clock at the sessions'
// seed, and waits for the menu's first prompt; injetar, if given, runs in
// the page before its own scripts.
/** @param {any} navegador @param {string} endereco @param {{consulta?: string, injetar?: Function}} [opcoes] */
export async function abrir(navegador, endereco, { consulta = `?registo=1&hora=${SEMENTE}`, injetar } = {}) {
    const pagina = await navegador.newPage();
    navegador.paginasAbertas = [...(navegador.paginasAbertas ?? []), pagina];
    pagina.erros = [];
    pagina.on('pageerror', (erro) => pagina.erros.push(erro.message));
    if (injetar) await pagina.evaluateOnNewDocument(injetar);
    await pagina.goto(endereco + consulta);
    await esperarPrompt(pagina, 0);
    return pagina;
}

// Waits until the game has written more than desde bytes and its last
// bytes end a prompt (the menu's, a shot's or the name's), and the terminal
// has taken in all of them: xterm.js parses what it is given later, in
// pieces, and a test that reads its rows, or taps one, must find them there.
export async function esperarPrompt(pagina, desde) {
    await pagina.waitForFunction(
        (desde, prompts) => {
            const jogo = globalThis.quimberlostan;
            const escrito = jogo?.escrito();
            if (escrito === undefined || escrito <= desde) return false;
            // Every prompt is shorter than the end looked at.
            const fim = new TextDecoder().decode(jogo.saida(Math.max(0, escrito - 64)));
            return prompts.some((prompt) => fim.endsWith(prompt));
        },
        { timeout: 20000, polling: 20 },
        desde,
        [DIALOGO.MENU.slice(DIALOGO.MENU.lastIndexOf('\n') + 1), DIALOGO.PEDE_TIRO, DIALOGO.PEDE_NOME],
    );
    await pagina.evaluate(
        () => new Promise((cumprir) => globalThis.quimberlostan.terminal.write('', () => cumprir(true))));
}

// Whether the game has ended, or else waits for a line: a line sent
// after the game ended would start a new one, as a player's Enter does.
async function esperarPeloJogo(pagina) {
    const estado = await pagina.waitForFunction(
        async () => {
            const jogo = globalThis.quimberlostan;
            const acabou = await Promise.race([jogo.fim.then(() => true), new Promise((r) => setTimeout(r, 0, false))]);
            return acabou ? 'acabou' : jogo.lendo() ? 'lendo' : false;
        },
        { timeout: 20000, polling: 10 },
    );
    return estado.jsonValue();
}

// Types teclas into the terminal, one key at a time: "\n" is Enter, "\x7f"
// Backspace, "\x15" Ctrl-U, "\x04" Ctrl-D, "\x1b[A" (and B, C, D) the arrows,
// and any other "\x1b" the Escape key.
// Ahead of the game, as a terminal takes them; or, with linhaALinha, each
// line once the game has read the one before, and none once it has ended.
// The tab is brought to the front first, as a player's would be: Firefox
// slows the timers of one behind.
export async function teclar(pagina, teclas, { linhaALinha = false } = {}) {
    await pagina.bringToFront();
    await pagina.focus('.xterm-helper-textarea');
    const setas = { A: 'ArrowUp', B: 'ArrowDown', C: 'ArrowRight', D: 'ArrowLeft' };
    const comControlo = { '\x15': 'KeyU', '\x04': 'KeyD' };
    const caracteres = [...teclas];
    for (let i = 0; i < caracteres.length; i++) {
        const c = caracteres[i];
        if (linhaALinha && (i === 0 || caracteres[i - 1] === '\n' || caracteres[i - 1] === '\x04') &&
            (await esperarPeloJogo(pagina)) === 'acabou')
            return;
        if (c === '\n') await pagina.keyboard.press('Enter');
        else if (c === '\x7f') await pagina.keyboard.press('Backspace');
        else if (comControlo[c] !== undefined) {
            await pagina.keyboard.down('Control');
            await pagina.keyboard.press(comControlo[c]);
            await pagina.keyboard.up('Control');
        } else if (c === '\x1b' && caracteres[i + 1] === '[' && setas[caracteres[i + 2]] !== undefined) {
            await pagina.keyboard.press(setas[caracteres[i + 2]]);
            i += 2;
        } else if (c === '\x1b') await pagina.keyboard.press('Escape');
        else if (c >= ' ' && c <= '~') await pagina.keyboard.type(c);
        else await pagina.keyboard.sendCharacter(c);
    }
}

// Pastes texto into the terminal, as the browser's paste would. Firefox
// leaves out the clipboard of a paste event a script makes: there,
// xterm's own paste, which its paste event calls.
export async function colar(pagina, texto) {
    await pagina.evaluate((texto) => {
        const dados = new DataTransfer();
        dados.setData('text/plain', texto);
        const evento = new ClipboardEvent('paste', { clipboardData: dados, bubbles: true, cancelable: true });
        if (evento.clipboardData?.getData('text/plain') !== texto) globalThis.quimberlostan.terminal.paste(texto);
        else document.querySelector('.xterm-helper-textarea').dispatchEvent(evento);
    }, texto);
}

// Types the keys of a session's input: its text, and Ctrl-D at the end of
// it, twice after a last line without a line break (as on a terminal).
export function teclasDaEntrada(entrada) {
    const texto = comoTexto(entrada);
    if (texto === '' || texto.endsWith('\n')) return texto + '\x04';
    return texto + '\x04\x04';
}

// What the game has written since the page loaded, from byte desde on.
export async function saida(pagina, desde = 0) {
    return Buffer.from(await pagina.evaluate((desde) => Array.from(globalThis.quimberlostan.saida(desde)), desde));
}

// How many bytes the game has written since the page loaded.
export async function escrito(pagina) {
    return pagina.evaluate(() => globalThis.quimberlostan.escrito());
}

// Waits until what the game has written from byte desde on holds texto.
export async function esperarTexto(pagina, desde, texto) {
    await pagina.waitForFunction(
        (desde, texto) => new TextDecoder().decode(globalThis.quimberlostan.saida(desde)).includes(texto),
        { timeout: 20000, polling: 20 },
        desde,
        texto,
    );
}

// A phone's screen, 390 by 844 CSS px, for the page (a touch screen in
// Chromium; WebDriver cannot give WebKitGTK one).
export async function ecraDeTelefone(pagina, trabalho, { largura = 390, altura = 844 } = {}) {
    const tamanho = { width: largura, height: altura };
    if (trabalho.motor === 'chromium') Object.assign(tamanho, { hasTouch: true, isMobile: true, deviceScaleFactor: 3 });
    await pagina.setViewport(tamanho);
}

// Runs a script's source in the page, whatever its policy says (the
// driver's scripts are not the page's).
export async function correrScript(pagina, fonte) {
    if (pagina.correrScript) await pagina.correrScript(fonte);
    else await pagina.evaluate(fonte);
}

// Runs funcao in the page's first frame, as evaluate runs it in the page.
export async function noQuadro(pagina, funcao, ...argumentos) {
    if (pagina.evaluateNoQuadro) return pagina.evaluateNoQuadro(funcao, ...argumentos);
    const quadro = pagina.mainFrame().childFrames()[0];
    return quadro.evaluate(funcao, ...argumentos);
}

export async function fim(pagina) {
    return pagina.evaluate(() => globalThis.quimberlostan.fim);
}

// The browser's scores.txt, read from IndexedDB without the page's code:
// its pieces in order, or null if it has none.
export async function ficheiroDoNavegador(pagina) {
    const bytes = await pagina.evaluate(
        (nome) =>
            new Promise((cumprir, falhar) => {
                const pedido = indexedDB.open('quimberlostan');
                pedido.onerror = () => falhar(pedido.error);
                pedido.onsuccess = () => {
                    const base = pedido.result;
                    if (!base.objectStoreNames.contains('pedacos')) return cumprir(null);
                    const todos = base
                        .transaction('pedacos')
                        .objectStore('pedacos')
                        .getAll(IDBKeyRange.bound([nome, 0], [nome, Infinity]));
                    todos.onerror = () => falhar(todos.error);
                    todos.onsuccess = () => {
                        base.close();
                        if (todos.result.length === 0) return cumprir(null);
                        cumprir(todos.result.flatMap((pedaco) => Array.from(pedaco)));
                    };
                };
            }),
        FICHEIRO,
    );
    return bytes === null ? null : Buffer.from(bytes);
}

// Loads bytes as scores.txt through the page's own button (WebDriver
// chooses the file of the button's hidden <input type=file> instead), and
// waits for the page to say so.
export async function carregar(pagina, trabalho, bytes, nome = 'carregado.txt') {
    const caminho = trabalho.caminho(nome);
    writeFileSync(caminho, bytes);
    await pagina.evaluate(() => (document.getElementById('estado').textContent = ''));
    if (trabalho.motor === 'webkit') {
        await pagina.escolherFicheiro('#escolher', caminho);
    } else {
        const [escolha] = await Promise.all([pagina.waitForFileChooser(), pagina.click('#carregar')]);
        await escolha.accept([caminho]);
    }
    await pagina.waitForFunction(() => document.getElementById('estado').textContent !== '', { polling: 20 });
    return pagina.$eval('#estado', (estado) => estado.textContent);
}

// scores.txt as the page's button downloads it, into the profile's folder
// (Chromium is told where by its protocol, Firefox by its preferences;
// WebKitGTK's MiniBrowser saves in HOME).
export async function descarregar(pagina, trabalho, { perfil = 'perfil', botao = '#descarregar' } = {}) {
    const casa = trabalho.caminho(`${perfil}-casa`);
    const pasta = trabalho.motor === 'webkit' ? casa : join(casa, 'descargas');
    let acabado;
    let sessao = null;
    let desistiu = false;
    if (trabalho.motor === 'chromium') {
        sessao = await pagina.browser().target().createCDPSession();
        await sessao.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: pasta, eventsEnabled: true });
        acabado = new Promise((cumprir) =>
            sessao.on('Browser.downloadProgress', (evento) => evento.state === 'completed' && cumprir()),
        );
    } else {
        // Firefox and WebKitGTK write the file under another name beside
        // it (Firefox first leaves an empty one in its place), and rename it
        // when whole: done once the file has bytes and nothing is beside it.
        // A download here is never empty.
        const feito = () =>
            existsSync(join(pasta, FICHEIRO)) && statSync(join(pasta, FICHEIRO)).size > 0 &&
            !readdirSync(pasta).some((nome) => nome.startsWith(`${FICHEIRO}.`));
        acabado = (async () => {
            while (!desistiu && !feito()) await new Promise((r) => setTimeout(r, 20));
        })();
    }
    await pagina.bringToFront();
    await pagina.click(botao);
    let prazo;
    await Promise.race([acabado, new Promise((_, falhar) => (prazo = setTimeout(falhar, 20000, new Error('no download'))))]);
    clearTimeout(prazo);
    desistiu = true;
    await sessao?.detach();
    return readFileSync(join(pasta, FICHEIRO));
}

// The console game, built for this machine, with the sessions' clock, in
// a folder of its own that holds antes as scores.txt (if given).
function pastaDoJogo(trabalho, antes) {
    if (!NATIVA || !existsSync(join(NATIVA, 'quimberlostan')))
        throw new Error(`the console game is not built in ${NATIVA} (QUIMBERLOSTAN_NATIVA)`);
    const pasta = mkdtempSync(join(trabalho.pasta, 'consola-'));
    chmodSync(pasta, 0o755);
    if (antes !== undefined && antes !== null) writeFileSync(join(pasta, FICHEIRO), antes);
    return pasta;
}

// Runs comando (the game, or what starts it) in that folder with entrada
// on its standard input: what the game wrote, its status and the file.
function jogarNaConsola(trabalho, antes, comando, entrada) {
    const pasta = pastaDoJogo(trabalho, antes);
    const corrida = spawnSync(comando[0], comando.slice(1), {
        cwd: pasta,
        input: entrada,
        env: {
            PATH: process.env.PATH,
            LANG: 'C.UTF-8',
            LD_PRELOAD: join(NATIVA, 'tests', 'libhora_fixa.so'),
            QUIMBERLOSTAN_HORA: SEMENTE,
        },
        timeout: 30000,
        maxBuffer: 1 << 28,
    });
    assert.equal(corrida.error, undefined);
    assert.equal(comoTexto(corrida.stderr), '');
    const ficheiro = join(pasta, FICHEIRO);
    return { saida: corrida.stdout, estado: corrida.status, ficheiro: existsSync(ficheiro) ? readFileSync(ficheiro) : null };
}

// The console game with entrada on a pipe.
export function naConsola(trabalho, entrada, antes) {
    return jogarNaConsola(trabalho, antes, [join(NATIVA, 'quimberlostan')], entrada);
}

// The console game reading the keys from a pseudo-terminal in canonical
// mode, as a player's terminal gives them (tests/web/no_terminal.py).
export function noTerminal(trabalho, teclas, antes) {
    return jogarNaConsola(trabalho, antes, ['python3', join(FONTE, 'tests', 'web', 'no_terminal.py'), join(NATIVA, 'quimberlostan')],
                          Buffer.from(teclas));
}

// Runs the case named on the command line in the engine named after it,
// in a scratch folder removed afterwards; --listar prints each case with
// each engine it runs in.
export async function correr(casos) {
    const [nome, motor] = process.argv.slice(2);
    if (nome === '--listar') {
        for (const [caso, correr] of Object.entries(casos))
            for (const em of correr.motores ?? MOTORES) console.log(`${caso} ${em}`);
        return;
    }
    const caso = casos[nome];
    if (caso === undefined || !(caso.motores ?? MOTORES).includes(motor)) {
        console.error(`no case ${nome} in ${motor}; --listar names them`);
        process.exit(2);
    }
    const trabalho = new Trabalho(motor);
    try {
        await caso(trabalho);
        console.log(`ok: ${nome} (${motor})`);
    } catch (erro) {
        console.error(erro);
        process.exitCode = 1;
    } finally {
        await trabalho.fechar();
    }
}
