/* Starts a command with standard input opened from a file: Docker hands the
 * credential helper its host on standard input, hyperfine -N gives commands no
 * input of ours, and its shell mode is too coarse for a few milliseconds.
 * Usage: stdin_from FILE COMMAND [ARGS...] */
#include <fcntl.h>
#include <unistd.h>
int main(int argc, char** argv) {
  int fd = open(argv[1], O_RDONLY);
  if (argc < 3 || fd < 0 || dup2(fd, 0) < 0) return 127;
  close(fd);
  execvp(argv[2], argv + 2);
  return 127;
}
