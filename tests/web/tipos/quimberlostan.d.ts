// The types of the site's quimberlostan.js, which emscripten writes
// (cmake/web_jogo.cmake): its default export makes a game.
import type { Plataforma } from './plataforma.js';

export interface Jogo {
    ccall(nome: 'main', devolve: 'number', tipos: [], argumentos: [], opcoes: { async: true }): Promise<number>;
}

export interface OpcoesDoJogo {
    plataforma: Plataforma;
    noInitialRun: boolean;
    instantiateWasm(importacoes: WebAssembly.Imports, receber: (instancia: WebAssembly.Instance, modulo: WebAssembly.Module) => void): object;
}

export default function criarJogo(opcoes: OpcoesDoJogo): Promise<Jogo>;
