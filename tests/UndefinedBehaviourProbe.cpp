// Run by the sanitizer build's own test: it overflows a signed int, which must fail the run
// (UBSan alone would print the fault and exit 0).

#include <climits>
#include <cstdio>

int main(int argc, char**) {
  volatile int total = INT_MAX;
  total = total + argc;
  std::printf("%d\n", total);
  return 0;
}
