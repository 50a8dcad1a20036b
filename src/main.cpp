#include <cstdio>
int main(int argc, char** argv) {
  std::puts("norvane version 1.13.0");
  return 0;
}
