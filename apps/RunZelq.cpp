#include <cstdio>

int main() {
    std::printf("RunZelq 0.1\n");
    return 0;
}
