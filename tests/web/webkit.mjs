// @ts-check
// WebKitGTK for the browser's tests: its WebKitWebDriver (W3C WebDriver,
// over HTTP) starting its MiniBrowser on an X display of its own (Xvfb),
// behind the few calls of puppeteer's Page that the tests make, so that
// one test reads the same in every engine. What WebDriver cannot do
// (a script run before the page's own, the browser's own protocol) throws.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

// The keys by puppeteer's names, as WebDriver codes them.
const TECLAS = {
    Enter: '\uE007',
    Backspace: '\uE003',
    Escape: '\uE00C',
    Tab: '\uE004',
    Shift: '\uE008',
    Control: '\uE009',
    ArrowLeft: '\uE012',
    ArrowUp: '\uE013',
    ArrowRight: '\uE014',
    ArrowDown: '\uE015',
};
/** @param {string} tecla */
const codigo = (tecla) => TECLAS[/** @type {keyof typeof TECLAS} */ (tecla)] ?? (/^Key[A-Z]$/.test(tecla) ? tecla[3].toLowerCase() : tecla);

const ELEMENTO = 'element-6066-11e4-a52e-4f735466cecf';

// A free port on the loopback, for the driver to listen on.
function portaLivre() {
    return new Promise((cumprir, falhar) => {
        const servidor = createServer();
        servidor.once('error', falhar);
        servidor.listen(0, '127.0.0.1', () => {
            const endereco = servidor.address();
            servidor.close(() => cumprir(typeof endereco === 'object' && endereco !== null ? endereco.port : 0));
        });
    });
}

// An X server of its own: Xvfb picks a free display itself (-displayfd)
// and says which, so tests started together never take the same one.
/** @param {NodeJS.ProcessEnv} ambiente */
function ecra(ambiente) {
    return new Promise((cumprir, falhar) => {
        const xvfb = spawn(process.env.QUIMBERLOSTAN_XVFB || 'Xvfb',
                           ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                           { env: ambiente, stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
        let dito = '';
        xvfb.once('error', falhar);
        xvfb.once('exit', (estado) => falhar(new Error(`Xvfb ended (${estado}) before it had a display`)));
        const saida = /** @type {import('node:stream').Readable} */ (xvfb.stdio[3]);
        saida.on('data', (bytes) => {
            dito += bytes;
            if (dito.endsWith('\n')) cumprir({ xvfb, display: `:${dito.trim()}` });
        });
    });
}

class Rato {
    /** @param {PaginaWebKit} pagina */
    constructor(pagina) {
        this.pagina = pagina;
    }

    // A click at x, y of the viewport, as WebDriver's pointer makes one.
    /** @param {number} x @param {number} y */
    async click(x, y) {
        await this.pagina.pedir('POST', '/actions', {
            actions: [{
                type: 'pointer',
                id: 'rato',
                parameters: { pointerType: 'mouse' },
                actions: [
                    { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
                    { type: 'pointerDown', button: 0 },
                    { type: 'pointerUp', button: 0 },
                ],
            }],
        });
    }
}

class Teclado {
    /** @param {PaginaWebKit} pagina */
    constructor(pagina) {
        this.pagina = pagina;
    }

    /** @param {object[]} accoes */
    async teclas(accoes) {
        await this.pagina.pedir('POST', '/actions', { actions: [{ type: 'key', id: 'teclado', actions: accoes }] });
    }

    /** @param {string} tecla */
    press(tecla) {
        return this.teclas([{ type: 'keyDown', value: codigo(tecla) }, { type: 'keyUp', value: codigo(tecla) }]);
    }

    /** @param {string} tecla */
    down(tecla) {
        return this.teclas([{ type: 'keyDown', value: codigo(tecla) }]);
    }

    /** @param {string} tecla */
    up(tecla) {
        return this.teclas([{ type: 'keyUp', value: codigo(tecla) }]);
    }

    /** @param {string} texto */
    type(texto) {
        return this.teclas([...texto].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }]));
    }

    /** @param {string} caractere */
    sendCharacter(caractere) {
        return this.type(caractere);
    }
}

// One window of the browser: each call first makes it the driver's
// current one.
class PaginaWebKit {
    /** @param {NavegadorWebKit} navegador @param {string} janela */
    constructor(navegador, janela) {
        this.navegador = navegador;
        this.janela = janela;
        this.keyboard = new Teclado(this);
        this.mouse = new Rato(this);
        /** @type {string[]} */
        this.erros = [];
    }

    /** @param {string} metodo @param {string} caminho @param {object} [corpo] */
    pedir(metodo, caminho, corpo) {
        return this.navegador.naJanela(this.janela, () => this.navegador.pedir(metodo, caminho, corpo));
    }

    browser() {
        return this.navegador;
    }

    on() {}

    async evaluateOnNewDocument() {
        throw new Error('WebDriver runs no script before the page\'s own');
    }

    /** @param {string} endereco */
    async goto(endereco) {
        await this.pedir('POST', '/url', { url: endereco });
    }

    async reload() {
        await this.pedir('POST', '/refresh', {});
    }

    // The window sized so that the page's viewport is width by height
    // (the MiniBrowser's own bars take the rest).
    /** @param {{width: number, height: number}} tamanho */
    async setViewport({ width, height }) {
        let janela = { width, height };
        for (let vez = 0; vez < 3; vez++) {
            await this.pedir('POST', '/window/rect', janela);
            const vista = await this.evaluate(() => [innerWidth, innerHeight]);
            if (vista[0] === width && vista[1] === height) return;
            janela = { width: janela.width + width - vista[0], height: janela.height + height - vista[1] };
        }
    }

    async bringToFront() {
        await this.pedir('GET', '/url');
    }

    // The function's source and its arguments, as JSON, run in the page;
    // resolves with what its promise gives, or rejects with its error.
    /** @param {Function | string} funcao @param {...unknown} argumentos */
    async evaluate(funcao, ...argumentos) {
        const script = `const feito = arguments[arguments.length - 1];
            Promise.resolve().then(() => (${funcao})(...arguments[0])).then(
                (valor) => feito({ valor: valor === undefined ? null : valor }),
                (erro) => feito({ erro: String(erro && erro.stack || erro) }));`;
        const resposta = /** @type {{valor?: any, erro?: string}} */ (await this.pedir('POST', '/execute/async', { script, args: [argumentos] }));
        if (resposta.erro !== undefined) throw new Error(resposta.erro);
        return resposta.valor;
    }

    // A script, as it is (such as a library that defines a global), in
    // the page.
    /** @param {string} fonte */
    async correrScript(fonte) {
        await this.pedir('POST', '/execute/sync', { script: fonte, args: [] });
    }

    // The same in the page's first frame.
    /** @param {Function} funcao @param {...unknown} argumentos */
    async evaluateNoQuadro(funcao, ...argumentos) {
        return this.navegador.naJanela(this.janela, async () => {
            await this.navegador.pedir('POST', '/frame', { id: 0 });
            try {
                const script = `const feito = arguments[arguments.length - 1];
                    Promise.resolve().then(() => (${funcao})(...arguments[0])).then(
                        (valor) => feito({ valor: valor === undefined ? null : valor }),
                        (erro) => feito({ erro: String(erro && erro.stack || erro) }));`;
                const resposta = await this.navegador.pedir('POST', '/execute/async', { script, args: [argumentos] });
                if (resposta.erro !== undefined) throw new Error(resposta.erro);
                return resposta.valor;
            } finally {
                await this.navegador.pedir('POST', '/frame/parent', {});
            }
        });
    }

    /** @param {Function} funcao @param {{timeout?: number, polling?: number}} opcoes @param {...unknown} argumentos */
    async waitForFunction(funcao, { timeout = 30000, polling = 20 } = {}, ...argumentos) {
        const fim = Date.now() + timeout;
        for (;;) {
            const valor = await this.evaluate(funcao, ...argumentos);
            if (valor) return { jsonValue: async () => valor };
            if (Date.now() > fim) throw new Error(`waited ${timeout} ms for ${funcao}`);
            await new Promise((r) => setTimeout(r, polling));
        }
    }

    /** @param {string} seletor @param {Function} funcao @param {...unknown} argumentos */
    $eval(seletor, funcao, ...argumentos) {
        return this.evaluate(`(seletor, ...resto) => (${funcao})(document.querySelector(seletor), ...resto)`, seletor, ...argumentos);
    }

    /** @param {string} seletor */
    async elemento(seletor) {
        const achado = /** @type {Record<string, string>} */ (await this.pedir('POST', '/element', { using: 'css selector', value: seletor }));
        return achado[ELEMENTO];
    }

    /** @param {string} seletor */
    async click(seletor) {
        await this.pedir('POST', `/element/${await this.elemento(seletor)}/click`, {});
    }

    /** @param {string} seletor */
    async focus(seletor) {
        await this.evaluate((seletor) => document.querySelector(seletor).focus(), seletor);
    }

    // A file chosen in an <input type=file>, as WebDriver gives it one.
    /** @param {string} seletor @param {string} caminho */
    async escolherFicheiro(seletor, caminho) {
        await this.pedir('POST', `/element/${await this.elemento(seletor)}/value`, { text: caminho });
    }

    async close() {
        await this.pedir('DELETE', '/window');
        this.navegador.atual = null;
    }
}

export class NavegadorWebKit {
    /** @param {string} pasta the browser's scratch folder @param {NodeJS.ProcessEnv} ambiente */
    static async lancar(pasta, ambiente) {
        const { xvfb, display } = await ecra(ambiente);
        const navegador = new NavegadorWebKit(xvfb);
        try {
            await navegador.comecar({ ...ambiente, DISPLAY: display, TMPDIR: pasta });
        } catch (erro) {
            await navegador.close();
            throw erro;
        }
        return navegador;
    }

    /** @param {import('node:child_process').ChildProcess} xvfb */
    constructor(xvfb) {
        this.xvfb = xvfb;
        /** @type {import('node:child_process').ChildProcess | null} */
        this.driver = null;
        this.base = '';
        this.sessao = '';
        /** @type {string | null} */
        this.atual = null;
        this.inicial = '';
        this.fila = Promise.resolve();
    }

    // The driver on a free port, and a session of its MiniBrowser. A port
    // another program took between the asking and the listening is given
    // up for another.
    /** @param {NodeJS.ProcessEnv} ambiente */
    async comecar(ambiente) {
        const programa = process.env.QUIMBERLOSTAN_WEBKITWEBDRIVER || 'WebKitWebDriver';
        for (let tentativa = 0; ; tentativa++) {
            const porta = await portaLivre();
            // In a process group of its own, with the browser it starts.
            const driver = spawn(programa, [`--port=${porta}`],
                                 { env: ambiente, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
            let dito = '';
            driver.stderr?.on('data', (bytes) => (dito += bytes));
            const terminou = new Promise((cumprir) => driver.once('exit', cumprir));
            this.driver = driver;
            this.base = `http://127.0.0.1:${porta}`;
            const pronto = await this.esperarPeloDriver(terminou);
            if (pronto) break;
            this.driver = null;
            if (tentativa === 4) throw new Error(`${programa} did not start: ${dito}`);
        }
        const opcoes = process.env.QUIMBERLOSTAN_MINIBROWSER
            ? { 'webkitgtk:browserOptions': { binary: process.env.QUIMBERLOSTAN_MINIBROWSER, args: ['--automation'] } }
            : {};
        // A script may wait as long as a test's case.
        const tempos = { timeouts: { script: 600000, pageLoad: 60000, implicit: 0 } };
        const sessao = /** @type {{sessionId: string}} */ (
            await this.pedir('POST', '', { capabilities: { alwaysMatch: { ...opcoes, ...tempos } } }, true));
        this.sessao = sessao.sessionId;
        this.inicial = this.atual = /** @type {string} */ (await this.pedir('GET', '/window'));
    }

    // True once the driver answers on its port; false if it ended first.
    /** @param {Promise<unknown>} terminou */
    async esperarPeloDriver(terminou) {
        let acabou = false;
        terminou.then(() => (acabou = true));
        while (!acabou) {
            try {
                const resposta = await fetch(`${this.base}/status`);
                if (resposta.ok) return true;
            } catch {}
            await new Promise((r) => setTimeout(r, 20));
        }
        return false;
    }

    /** @param {string} metodo @param {string} caminho @param {object} [corpo] @param {boolean} [semSessao] */
    async pedir(metodo, caminho, corpo, semSessao = false) {
        const endereco = `${this.base}/session${semSessao ? '' : `/${this.sessao}`}${caminho}`;
        const resposta = await fetch(endereco, {
            method: metodo,
            headers: corpo === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
            body: corpo === undefined ? undefined : JSON.stringify(corpo),
        });
        const { value } = /** @type {{value: any}} */ (await resposta.json());
        if (!resposta.ok) throw new Error(`WebDriver ${metodo} ${caminho}: ${value?.error}: ${value?.message}`);
        return value;
    }

    // Runs accao with janela as the driver's current window, one call at a
    // time: the tests' calls on two pages may overlap.
    /** @template T @param {string} janela @param {() => Promise<T>} accao @returns {Promise<T>} */
    naJanela(janela, accao) {
        const vez = this.fila.then(async () => {
            if (this.atual !== janela) {
                await this.pedir('POST', '/window', { handle: janela });
                this.atual = janela;
            }
            return accao();
        });
        this.fila = vez.then(() => {}, () => {});
        return vez;
    }

    // A new window for each page, never a tab, as WebKitGTK slows the
    // timers of a tab behind another to one a second; the session's first
    // stays open, blank, since the session ends with its last window.
    async newPage() {
        const nova = /** @type {{handle: string}} */ (
            await this.naJanela(this.inicial, () => this.pedir('POST', '/window/new', { type: 'window' })));
        return new PaginaWebKit(this, nova.handle);
    }

    // Ends the session, then the driver's whole group (the browser and its
    // helpers, which may outlive the driver) and the display, and waits
    // until none is left: they write in the test's folder.
    async close() {
        if (this.sessao !== '') await this.pedir('DELETE', '').catch(() => {});
        this.sessao = '';
        const grupo = this.driver?.pid;
        if (grupo !== undefined) {
            const vivo = () => {
                try {
                    process.kill(-grupo, 0);
                    return true;
                } catch {
                    return false;
                }
            };
            if (vivo()) process.kill(-grupo, 'SIGTERM');
            while (vivo()) await new Promise((r) => setTimeout(r, 10));
        }
        if (this.xvfb.exitCode === null) {
            const fim = new Promise((r) => this.xvfb.once('exit', r));
            this.xvfb.kill();
            await fim;
        }
    }
}
