/*
 * Passes the host's form of the program arguments to run_command_line as a C-style array.
 */
#include <string>
#include <vector>

#include "platform/host.h"
#include "qdvextract/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> words = qdv::platform::program_arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& word : words)
    pointers.push_back(word.c_str());
  // Ends the array as argv ends; the count leaves it out.
  pointers.push_back(nullptr);
  return run_command_line(static_cast<int>(words.size()), pointers.data());
}
