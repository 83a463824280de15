#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "commands.h"

// The commands that edit an archive or compare and sum its members: update,
// delete, diff and sum, on the command line beside the others.
struct EditingCommands {
  UpdateOptions update;
  DeleteOptions remove;
  DiffOptions diff;
  SumOptions sum;
  std::vector<std::string> update_lists;
  std::vector<std::string> update_paths;
  CLI::App* update_command = nullptr;
  CLI::Option* update_lists_option = nullptr;
  CLI::Option* update_paths_option = nullptr;
  CLI::App* delete_command = nullptr;
  CLI::App* diff_command = nullptr;
  CLI::App* sum_command = nullptr;

  std::vector<CLI::App*> all() const {
    return {update_command, delete_command, diff_command, sum_command};
  }
};

void add_editing_commands(CLI::App& app, EditingCommands& commands);
