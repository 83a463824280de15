#pragma once

#include <string>
#include <vector>

struct ListOptions {
  std::string archive;
  std::vector<std::string> patterns;
  bool long_format = false;
  bool json = false;
};

struct CatOptions {
  std::string archive;
  std::vector<std::string> names;
};

struct CheckOptions {
  std::string archive;
};

// Each returns the exit status.
int run_list(const ListOptions& options);
int run_cat(const CatOptions& options);
int run_check(const CheckOptions& options);
