#include "qdvextract/usage.h"

#include <cstring>

// The name the program was run by is shown on a terminal as a stored name
// is: whoever named the file chose its bytes.
void print_usage(qdv::OutputBuffer& out, const char* display_name) {
  out.write("\nVellmoor Game Data Extractor v1.0\n");
  out.write("Written by the qdvextract developers\n");
  out.write("Archive format notes by the game's modding community\n\n");
  out.write("Usage:\n\n");
  out.name(display_name, std::strlen(display_name));
  out.write(" filename [-all | -n NAME | -e EXTENSION]\n\n");
  out.write("       filename must be one of Vellmoor *.QDV files\n\n");
  out.write("       ");
  out.name(display_name, std::strlen(display_name));
  out.write(" filename without options will show a list of\n");
  out.write("       all files in QDV\n\n");
  out.write("       Use ");
  out.name(display_name, std::strlen(display_name));
  out.write(" filename > filename.txt to save filelist\n\n");
  out.write("       -all will extract all files\n");
  out.write("       -n will extract every files with NAME*.*\n");
  out.write("       -e will extract every files with *.EXTENSION\n");
}
