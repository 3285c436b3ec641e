// Overflows a signed int when its argument is not 0: the sanitized build
// must stop at the marked line and name it.
#include <climits>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  volatile int big = INT_MAX;
  const int step = argc > 1 ? std::atoi(argv[1]) : 0;
  const int sum = big + step;  // the checked addition
  std::printf("%d\n", sum);
  return 0;
}
