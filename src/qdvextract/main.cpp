/*
 * Hands the arguments to run_command_line and exits with its result.
 */
#include "qdvextract/command_line.h"

int main(int argc, char** argv) { return run_command_line(argc, argv); }
