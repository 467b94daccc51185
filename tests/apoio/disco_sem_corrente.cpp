// A disk that loses power, for the tests: a FUSE file system of one folder
// that keeps every file in memory and remembers what was synced.
//
//   disco_sem_corrente PONTO ESTADO MODO [N]
//
// mounts on PONTO, starting from the files in the folder ESTADO. Writing
// anything to PONTO/.corte cuts the power, and so does the operation after
// the N-th, when N is given: what survives is written into ESTADO, and from
// then on every operation fails with EIO, as a disk that has gone. MODO
// says what a cut loses:
//   perde   every file is as it was at its last fsync or fdatasync;
//   zeros   every file keeps its length, but the bytes written since its
//           last sync read back as zeros (ext4 in writeback mode, XFS);
//   nomes   as perde, and a file created since its folder's last fsync is
//           not there at all;
//   fica    nothing: every write made before the cut reached the disk.
// Once unmounted, it prints "operacoes: N", the operations it was asked
// for, .corte's left out.
// It runs in the foreground, one request at a time, until unmounted. It
// leaves locks to the kernel, which then keeps them among the processes of
// this machine.
#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Ficheiro {
    std::string dados;         // as the processes see it
    std::string sincronizado;  // as the disk holds it since the last sync
    std::vector<bool> sujo;    // bytes written since the last sync
};

enum class Modo { Perde,
                  Zeros,
                  Nomes,
                  Fica };

struct Disco {
    Modo modo = Modo::Perde;
    fs::path estado;
    std::map<std::string, std::shared_ptr<Ficheiro>> pasta;         // names as the processes see them
    std::map<std::string, std::shared_ptr<Ficheiro>> pastaNoDisco;  // names as of the folder's last sync
    bool desligado = false;
    long operacoes = 0;  // asked for so far
    long limite = -1;    // the power goes at the operation after this many; -1: only through .corte
};

Disco disco;

constexpr const char* CORTE = "/.corte";

// "/nome" to "nome"; empty for the root, or for a path below a folder.
std::string nomeDe(const char* caminho) {
    if (caminho[0] != '/' || std::strchr(caminho + 1, '/') != nullptr) return "";
    return caminho + 1;
}

std::shared_ptr<Ficheiro> procurar(const char* caminho) {
    const auto i = disco.pasta.find(nomeDe(caminho));
    return i == disco.pasta.end() ? nullptr : i->second;
}

// What the disk gives back of a file after the cut.
std::string sobrevive(const Ficheiro& f) {
    if (disco.modo == Modo::Fica) return f.dados;
    if (disco.modo != Modo::Zeros) return f.sincronizado;
    std::string texto = f.dados;
    for (std::size_t i = 0; i < texto.size(); ++i)
        if (f.sujo[i]) texto[i] = '\0';
    return texto;
}

void cortar() {
    std::error_code nada;
    for (const auto& entrada : fs::directory_iterator(disco.estado)) fs::remove_all(entrada.path(), nada);
    const auto& nomes = disco.modo == Modo::Nomes ? disco.pastaNoDisco : disco.pasta;
    for (const auto& [nome, f] : nomes) {
        std::ofstream saida(disco.estado / nome, std::ios::binary);
        saida << sobrevive(*f);
    }
    disco.desligado = true;
}

// Counts an operation on caminho, cutting the power once past the limit;
// whether the power is still on. .corte is always there, and not counted.
bool ligado(const char* caminho) {
    if (std::strcmp(caminho, CORTE) == 0) return true;
    ++disco.operacoes;
    if (disco.limite >= 0 && disco.operacoes > disco.limite && !disco.desligado) cortar();
    return !disco.desligado;
}

int atributos(const char* caminho, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(caminho, CORTE) == 0) {
        st->st_mode = S_IFREG | 0200;
        st->st_nlink = 1;
        return 0;
    }
    if (!ligado(caminho)) return -EIO;
    if (std::strcmp(caminho, "/") == 0) {
        st->st_mode = S_IFDIR | 0777;
        st->st_nlink = 2;
        return 0;
    }
    const auto f = procurar(caminho);
    if (!f) return -ENOENT;
    st->st_mode = S_IFREG | 0666;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(f->dados.size());
    st->st_blocks = (st->st_size + 511) / 512;
    return 0;
}

int listar(const char* caminho, void* destino, fuse_fill_dir_t encher, off_t, fuse_file_info*,
           fuse_readdir_flags) {
    if (!ligado(caminho)) return -EIO;
    if (std::strcmp(caminho, "/") != 0) return -ENOTDIR;
    encher(destino, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    encher(destino, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& [nome, f] : disco.pasta) encher(destino, nome.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int abrirPasta(const char* caminho, fuse_file_info*) {
    if (!ligado(caminho)) return -EIO;
    return std::strcmp(caminho, "/") == 0 ? 0 : -ENOTDIR;
}

int sincronizarPasta(const char* caminho, int, fuse_file_info*) {
    if (!ligado(caminho)) return -EIO;
    disco.pastaNoDisco = disco.pasta;
    return 0;
}

int abrir(const char* caminho, fuse_file_info*) {
    if (std::strcmp(caminho, CORTE) == 0) return 0;
    if (!ligado(caminho)) return -EIO;
    return procurar(caminho) ? 0 : -ENOENT;
}

int criar(const char* caminho, mode_t, fuse_file_info*) {
    if (!ligado(caminho)) return -EIO;
    const std::string nome = nomeDe(caminho);
    if (nome.empty() || nome == CORTE + 1) return -EACCES;
    if (!disco.pasta.count(nome)) disco.pasta[nome] = std::make_shared<Ficheiro>();
    return 0;
}

int ler(const char* caminho, char* destino, size_t tamanho, off_t posicao, fuse_file_info*) {
    if (!ligado(caminho)) return -EIO;
    const auto f = procurar(caminho);
    if (!f) return -ENOENT;
    if (static_cast<std::size_t>(posicao) >= f->dados.size()) return 0;
    const std::size_t n = std::min(tamanho, f->dados.size() - static_cast<std::size_t>(posicao));
    std::memcpy(destino, f->dados.data() + posicao, n);
    return static_cast<int>(n);
}

int escrever(const char* caminho, const char* dados, size_t tamanho, off_t posicao, fuse_file_info*) {
    if (std::strcmp(caminho, CORTE) == 0) {
        if (!disco.desligado) cortar();
        return static_cast<int>(tamanho);
    }
    if (!ligado(caminho)) return -EIO;
    const auto f = procurar(caminho);
    if (!f) return -ENOENT;
    const std::size_t fim = static_cast<std::size_t>(posicao) + tamanho;
    if (f->dados.size() < fim) {
        f->dados.resize(fim, '\0');
        f->sujo.resize(fim, true);
    }
    std::memcpy(f->dados.data() + posicao, dados, tamanho);
    for (std::size_t i = static_cast<std::size_t>(posicao); i < fim; ++i) f->sujo[i] = true;
    return static_cast<int>(tamanho);
}

int truncar(const char* caminho, off_t tamanho, fuse_file_info*) {
    if (std::strcmp(caminho, CORTE) == 0) return 0;
    if (!ligado(caminho)) return -EIO;
    const auto f = procurar(caminho);
    if (!f) return -ENOENT;
    const std::size_t n = static_cast<std::size_t>(tamanho);
    if (n > f->dados.size()) f->sujo.resize(n, true);
    f->dados.resize(n, '\0');
    f->sujo.resize(n);
    return 0;
}

int sincronizar(const char* caminho, int, fuse_file_info*) {
    if (!ligado(caminho)) return -EIO;
    const auto f = procurar(caminho);
    if (!f) return -ENOENT;
    f->sincronizado = f->dados;
    f->sujo.assign(f->dados.size(), false);
    return 0;
}

int apagar(const char* caminho) {
    if (!ligado(caminho)) return -EIO;
    return disco.pasta.erase(nomeDe(caminho)) ? 0 : -ENOENT;
}

int renomear(const char* de, const char* para, unsigned int) {
    if (!ligado(de)) return -EIO;
    const auto f = procurar(de);
    if (!f) return -ENOENT;
    disco.pasta.erase(nomeDe(de));
    disco.pasta[nomeDe(para)] = f;
    return 0;
}

int horas(const char* caminho, const timespec*, fuse_file_info*) { return ligado(caminho) ? 0 : -EIO; }

void* iniciar(fuse_conn_info*, fuse_config* configuracao) {
    // Every look at a file asks this file system, so what the processes
    // see is always what it holds.
    configuracao->attr_timeout = 0;
    configuracao->entry_timeout = 0;
    configuracao->negative_timeout = 0;
    configuracao->use_ino = 0;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "uso: %s PONTO ESTADO perde|zeros|nomes|fica [N]\n", argv[0]);
        return 2;
    }
    const std::string modo = argv[3];
    disco.modo = modo == "zeros"   ? Modo::Zeros
                 : modo == "nomes" ? Modo::Nomes
                 : modo == "fica"  ? Modo::Fica
                                   : Modo::Perde;
    if (argc == 5) disco.limite = std::strtol(argv[4], nullptr, 10);
    disco.estado = argv[2];
    for (const auto& entrada : fs::directory_iterator(disco.estado)) {
        if (!entrada.is_regular_file()) continue;
        std::ifstream origem(entrada.path(), std::ios::binary);
        std::ostringstream texto;
        texto << origem.rdbuf();
        auto f = std::make_shared<Ficheiro>();
        f->dados = f->sincronizado = texto.str();
        f->sujo.assign(f->dados.size(), false);
        disco.pasta[entrada.path().filename().string()] = f;
    }
    disco.pastaNoDisco = disco.pasta;

    fuse_operations operacoes{};
    operacoes.getattr = atributos;
    operacoes.readdir = listar;
    operacoes.opendir = abrirPasta;
    operacoes.fsyncdir = sincronizarPasta;
    operacoes.open = abrir;
    operacoes.create = criar;
    operacoes.read = ler;
    operacoes.write = escrever;
    operacoes.truncate = truncar;
    operacoes.fsync = sincronizar;
    operacoes.unlink = apagar;
    operacoes.rename = renomear;
    operacoes.utimens = horas;
    operacoes.init = iniciar;
    char* argumentos[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                          const_cast<char*>("fsname=disco_sem_corrente"), argv[1]};
    const int resultado = fuse_main(6, argumentos, &operacoes, nullptr);
    std::printf("operacoes: %ld\n", disco.operacoes);
    return resultado;
}
