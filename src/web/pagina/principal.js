// @ts-check
// The page: a terminal, the game in it, and the scores it keeps. When the
// game ends, the page says so and Enter (or the button) starts a new one.
import './moldura.js';
import { Terminal } from './xterm/xterm.mjs';
import criarJogo from './quimberlostan.js';
import { Armazem, juntar } from './armazem.js';
import { Consola } from './consola.js';
import { Leitor } from './leitor.js';
import { ajustarAoEcra, ligarTabuleiro, ligarTeclado } from './ecra.js';

const FICHEIRO = 'scores.txt';
// A save's (or a load's) wait for the lock gives up once another has held
// it this long without changing the file (armazem.js, trancar).
const ESPERA_PELO_TRINCO_MS = 3000;

const terminal = new Terminal({
    cols: 80,
    rows: 32,
    lineHeight: 1,
    convertEol: true,
    cursorBlink: true,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace',
    fontSize: 15,
    scrollback: 10000,
});
terminal.open(document.getElementById('terminal'));
terminal.textarea?.setAttribute('aria-label', 'Entrada do jogo: escreva aqui as respostas');
// Tab leaves the terminal, as on any page: the game reads no Tab.
terminal.attachCustomKeyEventHandler((evento) => evento.key !== 'Tab');
terminal.focus();
const leitor = new Leitor(document.getElementById('leitor'));

const armazem = new Armazem({ gravado: () => marcarPontuacoes() });

const consulta = new URLSearchParams(location.search);
// ?hora=N fixes the game's clock at N seconds, so that a test knows the fleet.
const hora = consulta.get('hora') ?? '';
const horaFixa = /^[0-9]{1,15}$/.test(hora) ? Number(hora) : null;

// ?registo=1 keeps every byte the game writes, for the tests to read back;
// without it, the page holds no more of the output than the terminal's
// scrollback.
const registo = consulta.get('registo') === '1' ? { pedacos: [], tamanho: 0 } : null;
function registar(bytes) {
    registo.pedacos.push(bytes);
    registo.tamanho += bytes.length;
}
// What the game wrote from byte desde on (at most ate bytes of it).
function saida(desde = 0, ate = Infinity) {
    const partes = [];
    let inicio = 0;
    for (const pedaco of registo.pedacos) {
        const fim = inicio + pedaco.length;
        if (fim > desde && inicio < desde + ate)
            partes.push(pedaco.subarray(Math.max(0, desde - inicio), Math.min(pedaco.length, desde + ate - inicio)));
        inicio = fim;
    }
    return juntar(partes);
}

const estado = document.getElementById('estado');
const fimDoJogo = document.getElementById('fim');
let consola = null;
let fim = null;

// Every key, paste, keypad button and tap on the board: into the game's
// line discipline, or, once a game has ended, Enter starts another.
function entrada(dados) {
    if (consola !== null) consola.receber(dados);
    else if (dados.includes('\r')) jogar();
}
terminal.onData(entrada);
const caixa = document.getElementById('terminal');
ajustarAoEcra(terminal, caixa, document.querySelector('main'));
ligarTeclado(document.getElementById('teclado'), entrada);
ligarTabuleiro(terminal, caixa, entrada);

// The game's code, fetched and compiled once: every game this page starts
// is a new instance of it, and the game's JavaScript is this module's, so
// a page plays its own version until it reloads, however the site is
// updated under it.
const codigoDoJogo = WebAssembly.compileStreaming(fetch('quimberlostan.wasm'));

function jogar() {
    fimDoJogo.hidden = true;
    versao.entreJogos(false);
    consola = new Consola(terminal, {
        escrito(bytes) {
            if (registo !== null) registar(bytes);
            leitor.escrito(bytes);
        },
        aLer() {
            leitor.aLer();
            // When the player first sees a prompt, for whoever measures
            // the page (User Timing).
            if (performance.getEntriesByName('quimberlostan-primeiro-prompt').length === 0)
                performance.mark('quimberlostan-primeiro-prompt');
        },
    });
    /** @type {import('./plataforma.js').Plataforma} */
    const plataforma = {
        consola,
        ficheiros: armazem,
        hora: () => horaFixa ?? Math.floor(Date.now() / 1000),
    };
    let falhar;
    const falhou = new Promise((_, rejeitar) => (falhar = rejeitar));
    fim = codigoDoJogo
        .then((codigo) =>
            Promise.race([
                falhou,
                criarJogo({
                    plataforma,
                    noInitialRun: true,
                    instantiateWasm(importacoes, receber) {
                        WebAssembly.instantiate(codigo, importacoes).then((instancia) => receber(instancia, codigo), falhar);
                        return {};
                    },
                }),
            ]),
        )
        .then((jogo) => jogo.ccall('main', 'number', [], [], { async: true }))
        .then(
            (estadoDeSaida) => estadoDeSaida,
            (erro) => {
                estado.textContent = `Nao foi possivel correr o jogo: ${erro}`;
                return 1;
            },
        )
        .then((estadoDeSaida) => {
            consola = null;
            fimDoJogo.hidden = false;
            versao.entreJogos(true);
            terminal.focus();
            return estadoDeSaida;
        });
    terminal.focus();
}

document.getElementById('novo').addEventListener('click', () => {
    if (consola === null) jogar();
});

async function descarregar() {
    let bytes = null;
    try {
        bytes = await armazem.descarregar(FICHEIRO);
    } catch {
        estado.textContent = 'Nao foi possivel ler as pontuacoes deste navegador.';
        return;
    }
    if (bytes === null) {
        estado.textContent = 'Ainda nao existem pontuacoes neste navegador.';
        return;
    }
    const endereco = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
    const ligacao = document.createElement('a');
    ligacao.href = endereco;
    ligacao.download = FICHEIRO;
    ligacao.click();
    setTimeout(() => URL.revokeObjectURL(endereco), 0);
    estado.textContent = '';
}
document.getElementById('descarregar').addEventListener('click', descarregar);
document.getElementById('descarregar-aviso').addEventListener('click', descarregar);

const escolher = /** @type {HTMLInputElement} */ (document.getElementById('escolher'));
document.getElementById('carregar').addEventListener('click', () => escolher.click());
escolher.addEventListener('change', async () => {
    const ficheiro = escolher.files?.[0];
    escolher.value = '';
    if (ficheiro === undefined) return;
    const bytes = new Uint8Array(await ficheiro.arrayBuffer());
    estado.textContent = (await armazem.carregar(FICHEIRO, bytes, ESPERA_PELO_TRINCO_MS))
        ? `${FICHEIRO} carregado: a tabela mostra-o a partir de agora.`
        : `Nao foi possivel carregar ${FICHEIRO}; as pontuacoes ficam como estavam.`;
    terminal.focus();
});

// Where the scores live, said in the status region whenever the browser
// does not promise to keep them: it has no way to promise (no
// navigator.storage), it has not granted persist() (a private window never
// does), it refuses the storage outright, or it has already thrown away
// the scores it kept. The download is offered there. A cookie, which a
// browser short of space does not throw away with the site's storage,
// marks that scores were saved here.
const MARCA_DE_PONTUACOES = 'quimberlostan-pontuacoes=1';
function marcarPontuacoes() {
    document.cookie = `${MARCA_DE_PONTUACOES}; max-age=315360000; SameSite=Strict`;
}
const armazenamento = {
    aviso: document.getElementById('aviso-armazenamento'),
    textos: { recusado: null, apagado: null, semPromessa: null },
    dizer(motivo, texto) {
        this.textos[motivo] = texto;
        const ditos = Object.values(this.textos).filter((dito) => dito !== null);
        document.getElementById('texto-armazenamento').textContent = ditos.join(' ');
        this.aviso.hidden = ditos.length === 0;
    },
};
async function dizerOndeFicamAsPontuacoes() {
    try {
        const existem = (await armazem.lerTudo(FICHEIRO)) !== null;
        if (!existem && document.cookie.split('; ').includes(MARCA_DE_PONTUACOES))
            armazenamento.dizer('apagado', 'O navegador apagou as pontuacoes que este sitio tinha guardado.');
    } catch {
        armazenamento.dizer('recusado', 'Este navegador nao deixa este sitio guardar pontuacoes: nenhuma gravacao fica.');
        return;
    }
    const semPromessa =
        'O navegador nao promete guardar estas pontuacoes (numa janela privada, ou com pouco espaco, apaga-as):' +
        ' descarregue o scores.txt para as ter no disco.';
    const guardar = navigator.storage;
    if (typeof guardar?.persist !== 'function') {
        armazenamento.dizer('semPromessa', semPromessa);
        return;
    }
    if (await guardar.persisted().catch(() => false)) return;
    // Said at once: a browser may ask the player first, and take its time.
    armazenamento.dizer('semPromessa', semPromessa);
    if (await guardar.persist().catch(() => false)) armazenamento.dizer('semPromessa', null);
}
dizerOndeFicamAsPontuacoes();

// A new version of the site: the worker installs it beside the old and
// takes over, and the page, which goes on with its own, says so; it offers
// the reload between games, never during one. Between games, and when the
// tab comes back into view, it asks whether there is one.
const versao = {
    aviso: document.getElementById('aviso-versao'),
    recarregar: document.getElementById('recarregar'),
    nova: false,
    acabado: false,
    anunciar() {
        this.nova = true;
        this.aviso.hidden = false;
        this.mostrar();
    },
    entreJogos(acabado) {
        this.acabado = acabado;
        if (acabado) navigator.serviceWorker?.getRegistration().then((registo) => registo?.update()).catch(() => {});
        this.mostrar();
    },
    mostrar() {
        if (!this.nova) return;
        this.recarregar.hidden = !this.acabado;
        document.getElementById('texto-versao').textContent = this.acabado
            ? 'Ha uma versao nova do jogo.'
            : 'Ha uma versao nova do jogo: pode recarregar a pagina quando este jogo acabar.';
    },
};
versao.recarregar.addEventListener('click', () => {
    if (consola === null) location.reload();
});
if ('serviceWorker' in navigator) {
    let controlador = navigator.serviceWorker.controller;
    navigator.serviceWorker.addEventListener('controllerchange', () => {
        // The first visit's worker taking the page over is no new version.
        if (controlador !== null) versao.anunciar();
        controlador = navigator.serviceWorker.controller;
    });
    document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'visible')
            navigator.serviceWorker.getRegistration().then((registo) => registo?.update()).catch(() => {});
    });
    navigator.serviceWorker.register('sw.js').catch(() => {});
}

// For the tests: the terminal, the bytes the game has written since the
// page loaded (with ?registo=1) and how many, the exit status of the game
// being played, and whether it waits for the player's next line.
globalThis.quimberlostan = {
    terminal,
    saida: registo === null ? undefined : saida,
    escrito: () => registo?.tamanho,
    get fim() {
        return fim;
    },
    lendo: () => consola !== null && consola.aEspera(),
};

jogar();
