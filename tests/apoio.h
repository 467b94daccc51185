// Helpers shared by the test files: temporary folders, files, running the
// real executable, and the fixed texts of the menu.
#pragma once

#include <filesystem>
#include <string>

namespace apoio {

// A fresh folder, removed with everything in it when the object goes away.
class PastaTemporaria {
public:
    PastaTemporaria();
    ~PastaTemporaria();
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;
    const std::filesystem::path& caminho() const { return caminho_; }

private:
    std::filesystem::path caminho_;
};

// Makes a folder the working directory for the object's lifetime.
class DentroDe {
public:
    explicit DentroDe(const std::filesystem::path& pasta);
    ~DentroDe();
    DentroDe(const DentroDe&) = delete;
    DentroDe& operator=(const DentroDe&) = delete;

private:
    std::filesystem::path anterior_;
};

std::string lerFicheiro(const std::filesystem::path& ficheiro);
void escreverFicheiro(const std::filesystem::path& ficheiro, const std::string& conteudo);

// What one run of the game left behind.
struct Execucao {
    std::string saida;   // everything written to standard output
    int estado = -1;     // exit status, or -1 if it did not exit normally
    bool acabou = false; // false if it had to be killed for running too long
};

// Runs the real executable in the folder, with entrada as its whole standard input.
Execucao executarJogo(const std::filesystem::path& pasta, const std::string& entrada,
                      int segundos = 60);

// Path of the game's executable under test.
std::filesystem::path executavel();

// The menu as printed before each choice, prompt included.
extern const std::string MENU;
// The answer to choice 3.
extern const std::string INSTRUCOES;
// The answer to choice 2 when no score was ever saved.
extern const std::string SEM_PONTUACOES;

// A board as the game draws it, from ten rows of ten display characters.
std::string desenho(const std::string (&linhas)[10]);

}  // namespace apoio
