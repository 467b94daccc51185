// What the game asks of the operating system: reading and writing
// descriptors, and the score file's opening, appending and closing. Every
// difference between POSIX systems and Windows stays behind these functions.
#pragma once

// The line break of the platform's text files.
#ifdef _WIN32
inline constexpr const char QUEBRA_DE_LINHA[] = "\r\n";
#else
inline constexpr const char QUEBRA_DE_LINHA[] = "\n";
#endif

// Once at start-up: a file-size limit must fail a write, not end the game.
void prepararProcesso();

// Reads up to capacidade bytes: how many, 0 at the end, -1 on an error.
// An interrupted read is tried again.
long lerDescritor(int descritor, char* destino, long capacidade);

// Writes all tamanho bytes, or as many as the descriptor takes before it fails.
void escreverDescritor(int descritor, const char* dados, long tamanho);

// Opens a file for reading; -1 unless it is a regular file. Never waits.
int abrirParaLer(const char* caminho);

void fecharDescritor(int descritor);

// A file opened to have lines appended to it.
struct Anexo {
    int descritor;        // -1 when it could not be opened
    bool legivel;         // its bytes can be read back
    const char* caminho;  // the name it was opened by
};

// Opens the file for appending, creating it if missing; descritor is -1
// unless it is a regular file. Never waits.
Anexo abrirParaAcrescentar(const char* caminho);

// The file's last byte, or -1 if it is empty or cannot be read back.
int ultimoByte(const Anexo& anexo);

// Appends the bytes at the end of the file in one write. True if all of them
// were written; otherwise whatever part did reach the file is cut off again,
// as long as the file still ends with it, and the answer is false.
bool acrescentar(const Anexo& anexo, const char* dados, long tamanho);

// Closes the file; false if the close reported an error.
bool fecharAnexo(Anexo& anexo);
