#include <cstdio>

int main() {
    std::printf("Quarby_Core 0.1\n");
    return 0;
}
