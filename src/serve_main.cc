/*
 * Passes the command line to ServeMain, whose result becomes the exit status.
 */
#include "server/serve_program.h"

int main(int argc, char** argv) {
  return tavik::ServeMain(argc, argv);
}
