/*
 * Prints the command-line help on standard output through stdio, filling the program's display
 * name into the lines that show a command.
 */
#include "cli/usage.h"

#include <cstdio>

// `display_name` goes through "%s", so it must end in a zero byte and not be null.
void print_usage(const char* display_name) {
  std::printf("\nVellmoor Game Data Extractor v1.0\n");
  std::printf("Written by the qdvextract developers\n");
  std::printf("Archive format notes by the game's modding community\n\n");
  std::printf("Usage:\n\n%s filename [-all | -n NAME | -e EXTENSION]\n\n", display_name);
  std::printf("       filename must be one of Vellmoor *.QDV files\n\n");
  std::printf("       %s filename without options will show a list of\n", display_name);
  std::printf("       all files in QDV\n\n");
  std::printf("       Use %s filename > filename.txt to save filelist\n\n", display_name);
  std::printf("       -all will extract all files\n");
  std::printf("       -n will extract every files with NAME*.*\n");
  std::printf("       -e will extract every files with *.EXTENSION\n");
}
