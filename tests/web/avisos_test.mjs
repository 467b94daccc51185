// @ts-check
// What the status region says of where the scores live: that the browser
// does not promise to keep them (it has no navigator.storage, it has not
// granted persist(), or the window is private), that it refuses the
// storage, or that it has thrown away the scores it kept; and the download
// it offers there. The game's own dialogue says none of this.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import {
    DIALOGO, FONTE, abrir, comoTexto, correr, descarregar, esperarPrompt, esperarTexto, ficheiroDoNavegador, soEm,
    teclar,
} from './apoio.mjs';

const VITORIA = comoTexto(readFileSync(join(FONTE, 'tests', 'sessoes', 'vitoria', 'entrada')));
const TIROS = VITORIA.slice(0, VITORIA.indexOf('ana\n'));

/** @param {any} pagina */
const aviso = (pagina) =>
    pagina.evaluate(() => {
        const aviso = document.getElementById('aviso-armazenamento');
        return aviso.hidden ? null : document.getElementById('texto-armazenamento').textContent;
    });
/** @param {any} pagina @param {RegExp} texto */
const esperarAviso = (pagina, texto) =>
    pagina.waitForFunction(
        (fonte) => {
            const aviso = document.getElementById('aviso-armazenamento');
            return !aviso.hidden && new RegExp(fonte).test(document.getElementById('texto-armazenamento').textContent);
        },
        { polling: 20 },
        texto.source,
    );
const SEM_PROMESSA = /^O navegador nao promete guardar estas pontuacoes .*descarregue o scores\.txt/;

/** @param {any} pagina */
async function ganharEGravar(pagina) {
    await teclar(pagina, `${TIROS}ana\n`, { linhaALinha: true });
    await esperarTexto(pagina, 0, DIALOGO.GRAVADA);
}

const casos = {
    // A new profile: Chromium and Firefox have not granted persist(), and
    // WebKitGTK has no navigator.storage at all (this checks the notice it
    // gets for that). The notice's own button downloads the scores.
    async semPromessa(trabalho) {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        await esperarAviso(pagina, SEM_PROMESSA);
        if (trabalho.motor === 'webkit') assert.equal(await pagina.evaluate(() => navigator.storage === undefined), true);
        await ganharEGravar(pagina);
        assert.deepEqual(await descarregar(pagina, trabalho, { botao: '#descarregar-aviso' }), await ficheiroDoNavegador(pagina));
    },

    // Where persist() is granted, nothing is said.
    comPromessa: soEm(['chromium', 'firefox'], 'WebKitGTK cannot promise', async (trabalho) => {
        const { endereco } = await trabalho.servir();
        const navegador = await trabalho.navegador();
        await navegador.defaultBrowserContext().overridePermissions(new URL(endereco).origin, ['persistent-storage']);
        const pagina = await abrir(navegador, endereco);
        await pagina.waitForFunction(() => navigator.storage.persisted(), { polling: 20 });
        await pagina.waitForFunction(() => document.getElementById('aviso-armazenamento').hidden, { polling: 20 });
        assert.equal(await aviso(pagina), null);
    }),

    // A private window: a save is said to succeed (the browser keeps it
    // while the window lives), and the notice says it will not last.
    janelaPrivada: soEm(['chromium', 'firefox'], "WebDriver opens no private window of WebKitGTK's", async (trabalho) => {
        const { endereco } = await trabalho.servir();
        const navegador = await trabalho.navegador('perfil', { privado: trabalho.motor === 'firefox' });
        const janela = trabalho.motor === 'chromium' ? await navegador.createBrowserContext() : navegador;
        const pagina = await abrir(janela, endereco);
        await esperarAviso(pagina, SEM_PROMESSA);
        await ganharEGravar(pagina);
    }),

    // The browser throws the site's storage away (here, the database
    // deleted as it would be): after a reload the table is empty, and the
    // notice says why.
    async apagadas(trabalho) {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        await ganharEGravar(pagina);
        assert.doesNotMatch(String(await aviso(pagina)), /apagou/);
        await pagina.evaluate(
            () =>
                new Promise((cumprir, falhar) => {
                    const pedido = indexedDB.deleteDatabase('quimberlostan');
                    pedido.onsuccess = cumprir;
                    pedido.onerror = falhar;
                }),
        );
        await pagina.reload();
        await esperarPrompt(pagina, 0);
        await esperarAviso(pagina, /^O navegador apagou as pontuacoes que este sitio tinha guardado\./);
        assert.equal(await ficheiroDoNavegador(pagina), null);
    },
};

await correr(casos);
