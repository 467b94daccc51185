// @ts-check
// Every recorded session (tests/sessoes) typed into the page key by key,
// each line once the game asks for it, on the sessions' clock: what the game writes must be the recorded output,
// byte for byte, and the browser's scores.txt the recorded file after it.
// A session's file before, if it has one, is loaded through the page's button.
// Each session plays on an origin of its own.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { FONTE, abrir, carregar, correr, emGrupos, ficheiroDoNavegador, fim, saida, teclar, teclasDaEntrada } from './apoio.mjs';

const SESSOES = join(FONTE, 'tests', 'sessoes');

function ler(sessao, parte) {
    const caminho = join(SESSOES, sessao, parte);
    return existsSync(caminho) ? readFileSync(caminho) : null;
}

const casos = {};
for (const sessao of readdirSync(SESSOES).sort()) {
    casos[sessao] = async (trabalho) => {
        const { endereco } = await trabalho.servir();
        const pagina = await abrir(await trabalho.navegador(), endereco);
        const antes = ler(sessao, 'antes');
        if (antes !== null) assert.match(await carregar(pagina, trabalho, antes), /carregado/);
        await teclar(pagina, teclasDaEntrada(ler(sessao, 'entrada')), { linhaALinha: true });
        assert.equal(await fim(pagina), 0);
        assert.deepEqual(await saida(pagina), ler(sessao, 'saida'));
        assert.deepEqual(await ficheiroDoNavegador(pagina), ler(sessao, 'depois'));
        assert.deepEqual(pagina.erros, []);
    };
}

// Seven sessions to a browser.
await correr(emGrupos(casos, 7));
