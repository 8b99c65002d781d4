// PLACEHOLDER: the writer's command line comes with the writer.
#include <cstdio>
int main() { std::puts("starsail-pack: not written yet"); return 3; }
