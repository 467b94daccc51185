// Running the real executable as a child process, on POSIX systems.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "executar.h"

namespace apoio {

namespace fs = std::filesystem;

fs::path executavel() { return QUIMBERLOSTAN_EXE; }

fs::path lancadorDoMenu() { return QUIMBERLOSTAN_LANCADOR; }

fs::path copiarJogo(const fs::path& pasta) {
    const fs::path copia = pasta / "quimberlostan", relogio = pasta / fs::path(QUIMBERLOSTAN_HORA_FIXA).filename();
    fs::copy_file(executavel(), copia);
    fs::copy_file(QUIMBERLOSTAN_HORA_FIXA, relogio);
    fs::permissions(copia, PARA_TODOS_LEREM);
    fs::permissions(relogio, PARA_TODOS_LEREM);
    return copia;
}

namespace {

// The most a game a test starts may write to one file, and the most of its
// output a test keeps: far more than any test needs (a table of a million
// entries is some 25 MB).
constexpr rlim_t MAIOR_FICHEIRO = rlim_t{256} << 20;
constexpr std::size_t MAIOR_SAIDA = std::size_t{64} << 20;

void guardar(std::string& saida, const char* bloco, ssize_t n) {
    if (n > 0 && saida.size() < MAIOR_SAIDA) saida.append(bloco, static_cast<std::size_t>(n));
}

// Forks a child that runs corpo and ends with _exit whatever happens: it
// never returns into the test framework, even if corpo throws.
template <typename Corpo>
pid_t emFilho(Corpo corpo) {
    const pid_t filho = fork();
    if (filho == 0) {
        int estado = 127;
        try {
            estado = corpo();
        } catch (...) {
        }
        _exit(estado);
    }
    return filho;
}

// In the child: takes the environment given, enters the folder and becomes
// the program (the game, unless another command is given).
[[noreturn]] void tornarSeOJogo(const fs::path& pasta, const Ambiente& ambiente,
                                std::vector<std::string> comando = {}) {
    // The locale the test names, or else a UTF-8 one, whatever the runner's.
    bool localizacao = false;
    for (const std::string& variavel : ambiente)
        for (const char* nome : {"LC_ALL=", "LC_CTYPE=", "LANG="})
            localizacao = localizacao || variavel.rfind(nome, 0) == 0;
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
    if (!localizacao) putenv(const_cast<char*>("LANG=C.UTF-8"));
    for (const std::string& variavel : ambiente) putenv(const_cast<char*>(variavel.c_str()));
    if (comando.empty()) comando.push_back(executavel().string());
    // A known fleet unless the test chose one: fifty shots then end a match
    // as the test expects, never in an early win the clock happened to deal.
    // The clock library beside a copy of the game is the one its user can
    // reach.
    std::string relogio = (fs::path(comando[0]).parent_path() / fs::path(QUIMBERLOSTAN_HORA_FIXA).filename()).string();
    if (access(relogio.c_str(), R_OK) != 0) relogio = QUIMBERLOSTAN_HORA_FIXA;
    if (std::getenv("QUIMBERLOSTAN_HORA") == nullptr && access(relogio.c_str(), R_OK) == 0) {
        const char* outros = std::getenv("LD_PRELOAD");
        setenv("LD_PRELOAD", (relogio + (outros ? std::string(" ") + outros : "")).c_str(), 1);
        setenv("QUIMBERLOSTAN_HORA", std::to_string(SEMENTE_GRAVADA).c_str(), 1);
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            setenv("ASAN_OPTIONS", (std::string(asan) + ":verify_asan_link_order=0").c_str(), 1);
    }
    // A game that prints for ever must not fill the disk before its time
    // is up: past that size its writes fail, as on a full disk. A limit a
    // test has set already stays.
    rlimit tamanho{};
    if (getrlimit(RLIMIT_FSIZE, &tamanho) == 0 && tamanho.rlim_cur == RLIM_INFINITY) {
        tamanho.rlim_cur = MAIOR_FICHEIRO;
        (void)setrlimit(RLIMIT_FSIZE, &tamanho);
    }
    std::vector<char*> argumentos;
    for (std::string& parte : comando) argumentos.push_back(parte.data());
    argumentos.push_back(nullptr);
    // A test that cannot start its program says why, in the program's output.
    const char* passo = "enter";
    if (chdir(pasta.c_str()) == 0) {
        execv(argumentos[0], argumentos.data());
        passo = "run";
    }
    const std::string porque = std::string("\n<the test could not ") + passo + " " +
                               (*passo == 'e' ? pasta.string() : comando[0]) + ": " + std::strerror(errno) +
                               " (uid " + std::to_string(geteuid()) + ")>\n";
    (void)!write(1, porque.data(), porque.size());
    _exit(127);
}

// Waits for the child, killing it once the time is up; fills in whether it
// ended and its exit status.
void esperarPeloFilho(pid_t filho, std::chrono::steady_clock::time_point limite,
                      Execucao& execucao) {
    int estado = 0;
    for (;;) {
        if (waitpid(filho, &estado, WNOHANG) == filho) {
            execucao.acabou = true;
            break;
        }
        if (std::chrono::steady_clock::now() > limite) {
            kill(filho, SIGKILL);
            waitpid(filho, &estado, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (execucao.acabou && WIFEXITED(estado)) execucao.estado = WEXITSTATUS(estado);
}

// The same, for a child whose output went to a file.
Execucao esperarPeloJogo(pid_t filho, std::chrono::steady_clock::time_point limite,
                         const fs::path& ficheiroSaida) {
    Execucao execucao;
    esperarPeloFilho(filho, limite, execucao);
    execucao.saida = lerFicheiro(ficheiroSaida);
    return execucao;
}

// Waits until the reader of the pipe has taken every byte in it (or has
// ended), so that what is written next reaches it in a read of its own,
// however busy the machine: no pause has to be long enough.
void esperarQueLeiaTudo(int escrita, pid_t leitor, std::chrono::steady_clock::time_point limite) {
    for (int porLer = 1; std::chrono::steady_clock::now() < limite;) {
        if (ioctl(escrita, FIONREAD, &porLer) != 0 || porLer == 0) return;
        if (acabou(leitor)) return;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

}  // namespace

Execucao executarJogo(const fs::path& pasta, const std::string& entrada, int segundos,
                      const Ambiente& ambiente) {
    return executarPrograma(pasta, {}, entrada, segundos, ambiente);
}

Execucao executarPrograma(const fs::path& pasta, const std::vector<std::string>& comando,
                          const std::string& entrada, int segundos, const Ambiente& ambiente) {
    return executarPreparado(pasta, comando, entrada, segundos, ambiente, {});
}

EmCurso iniciarJogo(const fs::path& pasta, const std::string& entrada, int segundos,
                    const Ambiente& ambiente, const std::function<bool()>& noFilho,
                    const std::vector<std::string>& comando) {
    // Standard input and output go through files kept outside the game's
    // folder, so the game sees only what it made itself.
    EmCurso jogo;
    jogo.es = std::make_shared<PastaTemporaria>();
    const fs::path ficheiroEntrada = jogo.es->caminho() / "entrada";
    const fs::path ficheiroSaida = jogo.es->caminho() / "saida";
    escreverFicheiro(ficheiroEntrada, entrada);

    jogo.limite = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    jogo.pid = emFilho([&] {
        const int in = open(ficheiroEntrada.c_str(), O_RDONLY);
        const int out = open(ficheiroSaida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) return 127;
        close(in);
        close(out);
        if (noFilho && !noFilho()) return 126;
        tornarSeOJogo(pasta, ambiente, comando);
    });
    return jogo;
}

bool notado(const std::filesystem::path& nota) {
    std::error_code erro;
    const auto tamanho = std::filesystem::file_size(nota, erro);
    return !erro && tamanho > 0;
}

bool esperarPorNota(const std::filesystem::path& nota) {
    const auto inicio = std::chrono::steady_clock::now();
    while (!notado(nota) && std::chrono::steady_clock::now() - inicio < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return notado(nota);
}

bool acabou(int pid) {
    siginfo_t fim{};
    return waitid(P_PID, static_cast<id_t>(pid), &fim, WEXITED | WNOHANG | WNOWAIT) == 0 && fim.si_pid == pid;
}

Execucao esperarPor(EmCurso& jogo) {
    Execucao execucao = esperarPeloJogo(jogo.pid, jogo.limite, jogo.es->caminho() / "saida");
    jogo.es.reset();
    return execucao;
}

Execucao executarPreparado(const fs::path& pasta, const std::vector<std::string>& comando,
                           const std::string& entrada, int segundos, const Ambiente& ambiente,
                           const std::function<bool()>& noFilho) {
    EmCurso jogo = iniciarJogo(pasta, entrada, segundos, ambiente, noFilho, comando);
    return esperarPor(jogo);
}

Execucao executarComSaidaQueFecha(const fs::path& pasta, const std::vector<std::string>& pedacos,
                                  std::size_t lidosAteFechar, int segundos) {
    int entrada[2], saida[2];
    if (pipe(entrada) != 0 || pipe(saida) != 0) throw std::runtime_error("pipe failed");
    std::signal(SIGPIPE, SIG_IGN);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    const pid_t filho = emFilho([&] {
        if (dup2(entrada[0], 0) < 0 || dup2(saida[1], 1) < 0) return 127;
        for (int d : {entrada[0], entrada[1], saida[0], saida[1]}) close(d);
        // As a shell starts a pipeline: SIGPIPE at its default.
        std::signal(SIGPIPE, SIG_DFL);
        tornarSeOJogo(pasta, {});
    });
    close(entrada[0]);
    close(saida[1]);
    Execucao execucao;
    int leitura = saida[0];
    for (const std::string& pedaco : pedacos) {
        // Takes what the game has printed, until the reader has had enough and goes.
        while (leitura >= 0) {
            pollfd pedido{leitura, POLLIN, 0};
            if (poll(&pedido, 1, 20) <= 0) break;
            char bloco[4096];
            const ssize_t n = read(leitura, bloco, sizeof bloco);
            guardar(execucao.saida, bloco, n);
            if (n <= 0 || execucao.saida.size() >= lidosAteFechar) {
                close(leitura);
                leitura = -1;
            }
        }
        esperarQueLeiaTudo(entrada[1], filho, limite);
        if (write(entrada[1], pedaco.data(), pedaco.size()) < 0) break;
    }
    close(entrada[1]);
    if (leitura >= 0) close(leitura);
    esperarPeloFilho(filho, limite, execucao);
    return execucao;
}

Execucao executarNaoBloqueante(const fs::path& pasta, const std::string& entrada, int segundos,
                               const Ambiente& ambiente) {
    int paraOJogo[2], doJogo[2];
    if (pipe(paraOJogo) != 0 || pipe(doJogo) != 0) throw std::runtime_error("pipe failed");
    std::signal(SIGPIPE, SIG_IGN);
    // The game's own ends would rather fail than wait, and its output pipe
    // holds one page only, so it fills up and the game has to wait for it.
    for (int d : {paraOJogo[0], doJogo[1]}) fcntl(d, F_SETFL, fcntl(d, F_GETFL) | O_NONBLOCK);
    fcntl(doJogo[1], F_SETPIPE_SZ, 4096);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    const pid_t filho = emFilho([&] {
        if (dup2(paraOJogo[0], 0) < 0 || dup2(doJogo[1], 1) < 0) return 127;
        for (int d : {paraOJogo[0], paraOJogo[1], doJogo[0], doJogo[1]}) close(d);
        tornarSeOJogo(pasta, ambiente);
    });
    close(paraOJogo[0]);
    close(doJogo[1]);
    Execucao execucao;
    std::size_t escritos = 0;
    int escrita = paraOJogo[1];
    if (entrada.empty()) {
        close(escrita);
        escrita = -1;
    }
    // Types a few bytes at a time and reads the output slowly, so that the
    // game finds its input empty and its output full again and again.
    while (std::chrono::steady_clock::now() < limite) {
        pollfd pedidos[2] = {{doJogo[0], POLLIN, 0}, {escrita, POLLOUT, 0}};
        if (poll(pedidos, escrita >= 0 ? 2 : 1, 100) < 0) break;
        if (pedidos[0].revents != 0) {
            char bloco[512];
            const ssize_t n = read(doJogo[0], bloco, sizeof bloco);
            if (n <= 0) break;
            guardar(execucao.saida, bloco, n);
        }
        if (escrita >= 0 && pedidos[1].revents != 0) {
            const std::size_t parte = std::min<std::size_t>(7, entrada.size() - escritos);
            const ssize_t n = write(escrita, entrada.data() + escritos, parte);
            if (n > 0) escritos += static_cast<std::size_t>(n);
            if (n < 0 || escritos == entrada.size()) {
                close(escrita);
                escrita = -1;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    if (escrita >= 0) close(escrita);
    close(doJogo[0]);
    esperarPeloFilho(filho, limite, execucao);
    return execucao;
}

bool largarPrivilegios() {
    if (geteuid() != 0) return true;
    static const passwd* ninguem = getpwnam("nobody");
    const uid_t uid = ninguem != nullptr ? ninguem->pw_uid : 65534;
    const gid_t gid = ninguem != nullptr ? ninguem->pw_gid : 65534;
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() != 0 &&
           setuid(0) != 0;
}

std::string semPrivilegios(const std::function<std::string()>& corpo) {
    // Looked up before the fork, so the child only calls what it must.
    if (geteuid() == 0) (void)getpwnam("nobody");
    int tubo[2];
    if (pipe(tubo) != 0) throw std::runtime_error("pipe failed");
    const pid_t filho = emFilho([&] {
        close(tubo[0]);
        if (!largarPrivilegios()) return 126;
        const std::string resultado = corpo();
        return write(tubo[1], resultado.data(), resultado.size()) ==
                       static_cast<ssize_t>(resultado.size())
                   ? 0
                   : 1;
    });
    close(tubo[1]);
    std::string resultado;
    char bloco[4096];
    for (ssize_t n; (n = read(tubo[0], bloco, sizeof bloco)) > 0;)
        resultado.append(bloco, static_cast<std::size_t>(n));
    close(tubo[0]);
    int estado = 0;
    waitpid(filho, &estado, 0);
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
        resultado += "<child failed with status " + std::to_string(estado) + ">";
    return resultado;
}

Execucao executarPorPipe(const fs::path& pasta, const std::vector<std::string>& pedacos, int segundos,
                         const Ambiente& ambiente, const std::function<void(std::size_t)>& antesDoPedaco,
                         const std::vector<std::string>& comando) {
    PastaTemporaria es;
    const fs::path ficheiroSaida = es.caminho() / "saida";
    int tubo[2];
    if (pipe(tubo) != 0) throw std::runtime_error("pipe failed");
    // A game that has already left must not take the test down with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    const pid_t filho = emFilho([&] {
        const int out = open(ficheiroSaida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(tubo[0], 0) < 0 || dup2(out, 1) < 0) return 127;
        close(tubo[0]);
        close(tubo[1]);
        tornarSeOJogo(pasta, ambiente, comando);
    });
    close(tubo[0]);
    for (std::size_t i = 0; i < pedacos.size(); ++i) {
        esperarQueLeiaTudo(tubo[1], filho, limite);
        if (antesDoPedaco) antesDoPedaco(i);
        if (write(tubo[1], pedacos[i].data(), pedacos[i].size()) < 0) break;
    }
    close(tubo[1]);
    return esperarPeloJogo(filho, limite, ficheiroSaida);
}

Execucao executarComLimite(const fs::path& pasta, const std::string& entrada, long long limite,
                           bool ignorarSIGXFSZ, int segundos, const Ambiente& ambiente,
                           const std::vector<std::string>& comando) {
    PastaTemporaria es;
    const fs::path ficheiroEntrada = es.caminho() / "entrada";
    escreverFicheiro(ficheiroEntrada, entrada);
    int tubo[2];
    if (pipe(tubo) != 0) throw std::runtime_error("pipe failed");

    const pid_t filho = emFilho([&] {
        const rlimit limites{static_cast<rlim_t>(limite), static_cast<rlim_t>(limite)};
        const int in = open(ficheiroEntrada.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(tubo[1], 1) < 0 || setrlimit(RLIMIT_FSIZE, &limites) != 0)
            return 127;
        close(tubo[0]);
        close(tubo[1]);
        std::signal(SIGXFSZ, ignorarSIGXFSZ ? SIG_IGN : SIG_DFL);
        tornarSeOJogo(pasta, ambiente, comando);
    });
    close(tubo[1]);
    Execucao execucao;
    const auto limiteTempo = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    for (;;) {
        pollfd pedido{tubo[0], POLLIN, 0};
        if (std::chrono::steady_clock::now() > limiteTempo) break;
        if (poll(&pedido, 1, 50) <= 0) continue;
        char bloco[4096];
        const ssize_t n = read(tubo[0], bloco, sizeof bloco);
        if (n <= 0) break;
        guardar(execucao.saida, bloco, n);
    }
    close(tubo[0]);
    esperarPeloFilho(filho, limiteTempo, execucao);
    return execucao;
}

bool jogarEmSimultaneo(const fs::path& pasta, int jogos, const std::vector<std::string>& comando,
                       const Ambiente& ambiente, int partidas, int letras, int* recusadas) {
    // Each game's whole session is written out first, so that they all start
    // together and none has finished before the last has begun.
    std::vector<std::string> sessoes;
    for (int i = 0; i < jogos; ++i) sessoes.push_back(sessaoDePartidas(i, partidas, letras));
    // Each game's refused saves, counted in its child.
    PastaTemporaria contas;
    std::vector<pid_t> filhos;
    for (int i = 0; i < jogos; ++i) {
        filhos.push_back(emFilho([&] {
            const Execucao e = executarPrograma(pasta, comando, sessoes[static_cast<std::size_t>(i)],
                                                280, ambiente);
            escreverFicheiro(contas.caminho() / std::to_string(i),
                             std::to_string(contar(semCR(e.saida), PEDE_NOME + ERRO_FICHEIRO)));
            return e.acabou && e.estado == 0 ? 0 : 1;
        }));
    }
    bool todos = true;
    for (pid_t filho : filhos) {
        int estado = 0;
        waitpid(filho, &estado, 0);
        todos = todos && filho > 0 && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
    }
    if (recusadas != nullptr) {
        *recusadas = 0;
        for (int i = 0; i < jogos; ++i) *recusadas += std::stoi(lerFicheiro(contas.caminho() / std::to_string(i)));
    }
    return todos;
}

Ambiente comPreload(const std::string& biblioteca) {
    Ambiente ambiente{"LD_PRELOAD=" + biblioteca};
    // Under AddressSanitizer the preloaded library comes before its run-time.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        ambiente.push_back(std::string("ASAN_OPTIONS=") + asan + ":verify_asan_link_order=0");
    return ambiente;
}

std::filesystem::path injetor() { return QUIMBERLOSTAN_INJETOR; }

Ambiente comInjetor(const Ambiente& variaveis) { return comInjetor(variaveis, QUIMBERLOSTAN_INJETOR); }

Ambiente comInjetor(const Ambiente& variaveis, const std::string& bibliotecas) {
    Ambiente ambiente = comPreload(bibliotecas);
    for (const std::string& variavel : variaveis) ambiente.push_back("QUIMBERLOSTAN_INJETOR_" + variavel);
    return ambiente;
}

std::vector<Chamada> chamadasRegistadas(const std::filesystem::path& registo) {
    std::vector<Chamada> chamadas;
    std::istringstream linhas(lerFicheiro(registo));
    for (std::string linha; std::getline(linhas, linha);) {
        std::istringstream campos(linha);
        std::string nome;
        int uso = 0;
        if (campos >> nome >> uso && nome != "aberto") chamadas.push_back({nome, uso});
    }
    return chamadas;
}

Ambiente comHoraFixa(std::uint32_t semente) {
    Ambiente ambiente = comPreload(QUIMBERLOSTAN_HORA_FIXA);
    ambiente.push_back("QUIMBERLOSTAN_HORA=" + std::to_string(semente));
    return ambiente;
}

void escreverEm(const fs::path& ficheiro, long long posicao, const std::string& bytes) {
    const int d = open(ficheiro.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(d, 0) << ficheiro;
    EXPECT_EQ(pwrite(d, bytes.data(), bytes.size(), posicao), static_cast<ssize_t>(bytes.size()));
    close(d);
}

Execucao NumaPastaNova::jogar(const std::string& entrada) {
    Execucao e = executarJogo(pasta.caminho(), entrada, 10);
    EXPECT_TRUE(e.acabou) << "the game did not end";
    EXPECT_EQ(e.estado, 0);
    return e;
}

Execucao Executavel::jogar(const std::string& entrada) {
    Execucao e = executarJogo(pasta.caminho(), entrada);
    EXPECT_TRUE(e.acabou) << "the game did not end";
    EXPECT_EQ(e.estado, 0);
    return e;
}

}  // namespace apoio
