// The baseline for memory: an empty program that uses <iostream>.
#include <iostream>

int main() {
    std::cout << std::flush;
    return 0;
}
