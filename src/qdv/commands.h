#pragma once

#include <string>
#include <vector>

struct ListOptions {
  std::string archive;
  std::string name_charset; // --names: the stored names' character set, or none
  std::vector<std::string> patterns;
  bool long_format = false;
  bool json = false;
  bool null_terminated = false; // each name ends in a NUL byte, not a newline
};

struct CatOptions {
  std::string archive;
  std::string name_charset;
  std::vector<std::string> names;
};

struct CheckOptions {
  std::string archive;
  std::string name_charset;
};

// Each returns the exit status.
int run_list(const ListOptions& options);
int run_cat(const CatOptions& options);
int run_check(const CheckOptions& options);

struct ExtractOptions {
  std::string archive;
  std::string name_charset;
  std::vector<std::string> patterns;
  std::string directory = ".";
  bool flat = false;
  bool keep_old_files = false;
  bool verbose = false;
  unsigned jobs = 0; // members written at once; 0: as many as the CPUs, within a cap
  bool no_progress = false;
};

int run_extract(const ExtractOptions& options);

// A PATH, or a LIST of stored names ("-" for standard input).
struct CreateInput {
  bool is_list = false;
  std::string name;
};

struct CreateOptions {
  std::string archive;
  std::string name_charset;
  std::string directory = ".";
  bool null_separated = false;           // LIST entries end in NUL bytes, not newlines
  std::vector<CreateInput> inputs;       // in the order of the command line
  std::string like;                      // the archive whose uninterpreted bytes are taken
  std::vector<std::string> exclude;      // globs of stored names left out
  std::vector<std::string> exclude_from; // files of such globs, one a line
  unsigned jobs = 0;                     // workers copying members; 0: the default
  bool no_progress = false;
  bool wait = true; // for another edit of the archive to finish
};

int run_create(const CreateOptions& options);

struct UpdateOptions {
  std::string archive;
  std::string directory = ".";
  bool null_separated = false;
  std::vector<CreateInput> inputs;
  std::vector<std::string> exclude; // as for create
  std::vector<std::string> exclude_from;
  bool wait = true;
};

struct DeleteOptions {
  std::string archive;
  std::vector<std::string> patterns;
  bool wait = true;
};

struct DiffOptions {
  std::string archive;
  std::string other;     // an archive, or with a directory a tree
  std::string directory; // -C DIR
  bool json = false;
  bool quiet = false;
};

struct SumOptions {
  std::string archive;
  std::vector<std::string> patterns;
  std::string manifest; // -c
};

int run_update(const UpdateOptions& options);
int run_delete(const DeleteOptions& options);
int run_diff(const DiffOptions& options);
int run_sum(const SumOptions& options);
