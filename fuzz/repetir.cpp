// A fuzz target without libFuzzer: each file named, or each file in each
// folder named, is given to it once, in order of name. Any compiler builds
// it, for any architecture, so the seed corpus is replayed where libFuzzer
// cannot go; a broken promise aborts, as under the fuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> ficheiros;
    for (int i = 1; i < argc; ++i) {
        std::error_code erro;
        if (fs::is_directory(argv[i], erro)) {
            for (const auto& entrada : fs::directory_iterator(argv[i]))
                if (entrada.is_regular_file()) ficheiros.push_back(entrada.path());
        } else {
            ficheiros.emplace_back(argv[i]);
        }
    }
    std::sort(ficheiros.begin(), ficheiros.end());
    std::vector<std::string> entradas;
    for (const fs::path& ficheiro : ficheiros) {
        std::ifstream origem(ficheiro, std::ios::binary);
        if (!origem) {
            std::fprintf(stderr, "cannot read %s\n", ficheiro.c_str());
            return 1;
        }
        entradas.emplace_back(std::istreambuf_iterator<char>(origem), std::istreambuf_iterator<char>());
    }
    if (entradas.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    for (const std::string& entrada : entradas)
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(entrada.data()), entrada.size());
    std::printf("%zu inputs, every one kept its promises\n", entradas.size());
    return 0;
}
