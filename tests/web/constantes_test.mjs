// @ts-check
// What the page and the game's C++ must agree on, read from both sides'
// sources: the lock's wait, the order of Trinco's answers, and every call
// sistema.cpp makes of Module.plataforma, each stated in plataforma.js.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { FONTE, correr, semNavegador } from './apoio.mjs';

/** @param {...string} partes */
const ler = (...partes) => readFileSync(join(FONTE, ...partes), 'utf8');
const SISTEMA_H = ler('src', 'sistema.h');
const SISTEMA_CPP = ler('src', 'web', 'sistema.cpp');

/** @param {string} texto @param {RegExp} padrao */
function unico(texto, padrao) {
    const achados = [...texto.matchAll(padrao)];
    assert.equal(achados.length, 1, `${padrao}: ${achados.length} matches`);
    return achados[0];
}

const casos = {
    esperaPeloTrinco: semNavegador(async () => {
        const cpp = unico(SISTEMA_H, /constexpr long ESPERA_PELO_TRINCO_MS = ([0-9]+);/g)[1];
        const js = unico(ler('src', 'web', 'pagina', 'principal.js'), /^const ESPERA_PELO_TRINCO_MS = ([0-9]+);/gm)[1];
        assert.equal(js, cpp);
    }),

    // sistema.cpp reads the page's answer as a number, armazem.js writes
    // one: the same number for each of Trinco's values, and every value.
    ordemDoTrinco: semNavegador(async () => {
        const valores = unico(SISTEMA_H, /enum class Trinco \{([^}]*)\}/g)[1].match(/^\s*([A-Za-z]+),/gm)?.map((v) => v.trim().slice(0, -1));
        const comoTrinco = unico(SISTEMA_CPP, /Trinco comoTrinco\(int valor\) \{([\s\S]*?)\n\}/g)[1];
        /** @type {Record<string, string>} */
        const noCpp = {};
        for (const [, numero, valor] of comoTrinco.matchAll(/case ([0-9]+): return Trinco::([A-Za-z]+);/g)) noCpp[numero] = valor;
        const porOmissao = unico(comoTrinco, /default: return Trinco::([A-Za-z]+);/g)[1];
        const armazem = ler('src', 'web', 'pagina', 'armazem.js');
        /** @type {Record<string, string>} */
        const noJs = {};
        for (const [, nome, numero] of armazem.matchAll(/^const (TEM|OCUPADO|SEM_SUPORTE) = ([0-9]+);/gm))
            noJs[numero] = nome.toLowerCase().replace(/(^|_)([a-z])/g, (_, __, letra) => letra.toUpperCase());
        assert.deepEqual(Object.keys(noJs).sort(), ['0', '1', '2']);
        for (const [numero, valor] of Object.entries(noJs))
            assert.equal(noCpp[numero] ?? porOmissao, valor, `the page's ${numero}`);
        assert.deepEqual([...Object.values(noJs)].sort(), [...(valores ?? [])].sort());
    }),

    // Each Module.plataforma.PARTE.CHAMADA in sistema.cpp, and each of
    // plataforma.js's members, the one in the other.
    chamadasDaPlataforma: semNavegador(async () => {
        const feitas = new Set([...SISTEMA_CPP.matchAll(/Module\.plataforma\.([a-z]+(?:\.[A-Za-z]+)?)\(/g)].map((m) => m[1]));
        const contrato = ler('src', 'web', 'pagina', 'plataforma.js');
        /** @type {Record<string, string>} */
        const partes = { ConsolaDoJogo: 'consola', FicheirosDoJogo: 'ficheiros' };
        const ditas = new Set();
        for (const [, tipo, corpo] of contrato.matchAll(/@typedef \{object\} ([A-Za-z]+)\n([\s\S]*?)\*\//g))
            for (const [, membro] of corpo.matchAll(/@property \{[\s\S]*?\} ([a-zA-Z]+)/g))
                if (partes[tipo] !== undefined) ditas.add(`${partes[tipo]}.${membro}`);
                else if (tipo === 'Plataforma' && !(membro in { consola: 1, ficheiros: 1 })) ditas.add(membro);
        assert.deepEqual([...feitas].sort(), [...ditas].sort());
    }),
};

await correr(casos);
