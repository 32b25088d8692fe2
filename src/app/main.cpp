// Zelvo's entry point.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("Zelvo %s\n", ZELVO_VERSION);
  return 0;
}
