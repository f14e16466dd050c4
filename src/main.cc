/*
 * Passes the command line to tavik::Main and returns its status.
 */
#include "cli/main_program.h"

int main(int argc, char** argv) {
  return tavik::Main(argc, argv);
}
