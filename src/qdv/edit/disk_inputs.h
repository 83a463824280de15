#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "disk/directory_lookup.h"
#include "edit/archive_output.h"
#include "edit/like_archive.h"
#include "edit/path_store.h"
#include "qdv/archive_writer.h"
#include "qdv/disk_tree.h"
#include "qdv/host_types.h"
#include "qdv/kept_members.h"
#include "qdv/name_charset.h"

// The files named on the command line or in lists, planned as members under
// the stored names `create` gives them, each with the path it is read from
// when the archive is written. Every refusal is said as it is found.
class DiskInputs {
public:
  // `archive` (when `has_archive`) and `temporary` are the archive being
  // replaced and the one being written, which are never members. With
  // `like`, the plan carries its header, and a file whose name `like` holds
  // takes that member's stored name and record.
  // With `names` (--names), a name is stored in its character set.
  DiskInputs(std::string directory, qdv::FileIdentity archive, bool has_archive,
             qdv::FileIdentity temporary, const LikeArchive* like = nullptr,
             const qdv::NameCharset* names = nullptr)
      : directory_(std::move(directory)), like_(like), names_(names), temporary_(temporary),
        tree_(rules_) {
    if (has_archive) rules_.kept_out.push_back(archive);
    rules_.kept_out.push_back(temporary);
    rules_.names = names;
    if (like_ != nullptr) plan_.carry_header(like_->header());
  }

  // Leaves out every file whose stored name, or the name of one of its
  // directories, matches a glob (as list takes them), wherever it is met: a
  // PATH, a LIST entry, or in a walk, which an excluded directory ends.
  // The globs are `patterns` and the lines of each of `files`, read as a
  // LIST's lines are; false, said, when a file cannot be read.
  bool exclude_all(const std::vector<std::string>& patterns, const std::vector<std::string>& files);

  // Walks directories with `workers` threads listing and examining them
  // (1 until said): the plan is the same whatever the number.
  void list_with(unsigned workers) { rules_.workers = workers; }

  // Adds what a PATH argument names: a file, or a directory walked in byte
  // order of its entries' names.
  bool add_argument(std::string path);
  // Adds the file of each entry of LIST, in the list's order.
  bool add_list(const std::string& list, bool null_separated);
  // Adds each PATH and LIST of the command line, in its order.
  bool add_all(const std::vector<CreateInput>& inputs, bool null_separated);

  const qdv::ArchivePlan& plan() const { return plan_; }
  // Whether an input was left out with a warning, which leaves the run
  // incomplete (status 1).
  bool skipped_any() const { return skipped_any_; }
  // Whether the archive itself was among the inputs, and left out.
  bool archive_met() const { return archive_met_; }
  // The status of a run whose archive was written with `status`.
  int status_after(int status) const;
  // Where input `index` is read from: the path it was planned from, never
  // one made again from its stored name.
  std::string path(std::uint32_t index) const { return paths_.at(index); }
  // The same into `path`, whose room is used again.
  void copy_path(std::uint32_t index, std::string* path) const { paths_.copy_to(index, path); }

  // Says why `refusal` keeps the file at `path` from being stored as
  // `stored`, if it does; names are said as the user sees them.
  bool refused(qdv::PlanRefusal refusal, const std::string& stored, const std::string& path,
               std::uint64_t length, const qdv::ArchivePlan& plan) const;

private:
  // Adds the files of tree_'s start, or says why one cannot be added and
  // returns false; one that is left out with a warning leaves the run
  // incomplete.
  bool add_started();
  // How many of the first bytes of `path` are its root: the separators it
  // begins with, and on Windows a drive before them.
  static std::size_t root_length(const std::string& path);
  bool add_from_root(const std::string& path, std::size_t root);
  // Keeps `file`'s path for a file it adds.
  bool add(qdv::DiskFile& file);
  // "qdv: [LIST:LINE: ]SUBJECT: REASON"
  void complain_about(const std::string& subject, const std::string& reason) const;
  // The same, as a warning (--quiet hides it).
  void warn_about(const std::string& subject, const std::string& reason) const;
  // A stored name as the user sees it.
  std::string shown(const std::string& stored) const;
  // Why a name with no spelling in the stored names' set is refused.
  std::string unspellable_words() const;

  std::string directory_;
  const LikeArchive* like_;
  const qdv::NameCharset* names_;
  qdv::ArchivePlan plan_;
  PathStore paths_;
  std::string list_line_; // "LIST:LINE", while a list's entry is added
  bool skipped_any_ = false;
  bool archive_met_ = false;
  bool root_noticed_ = false; // a leading '/' was said to be left off
  bool unspellable_ = false;  // a name was refused so; the run stops after the inputs
  qdv::FileIdentity temporary_;
  qdv::DiskRules rules_;
  qdv::DiskTree tree_;
};

// A member of the plan written that is none of the inputs.
inline constexpr std::uint32_t not_an_input = 0xFFFFFFFFu;

// The inputs' bytes from the files they were planned from, which must still
// be there and of the planned length: each file opened for the worker that
// copies it. Member `index` of the plan written is input `input_of[index]`,
// or input `index` when no map is given; members that are not_an_input are
// `kept`'s.
class DiskMembers : public qdv::MemberSource {
public:
  explicit DiskMembers(const DiskInputs& inputs,
                       const std::vector<std::uint32_t>* input_of = nullptr,
                       qdv::KeptMembers* kept = nullptr)
      : inputs_(inputs), input_of_(input_of), kept_(kept) {}
  std::uint32_t range_last(std::uint32_t index) const override {
    return input(index) == not_an_input && kept_ != nullptr ? kept_->range_last(index) : index;
  }
  void prepare_workers(unsigned workers) override {
    lookups_.resize(workers);
    paths_.resize(workers);
  }
  qdv::MemberBytes open(std::uint32_t first, std::uint32_t last, unsigned worker) override;
  std::uint32_t input(std::uint32_t index) const {
    return input_of_ == nullptr ? index : (*input_of_)[index];
  }

private:
  const DiskInputs& inputs_;
  const std::vector<std::uint32_t>* input_of_;
  qdv::KeptMembers* kept_;
  std::vector<qdv::DirectoryLookup> lookups_ = std::vector<qdv::DirectoryLookup>(1); // one a worker
  std::vector<std::string> paths_ = std::vector<std::string>(1); // the path a worker opens
};

// The status of a run abandoned before the archive was put in place, its
// temporary file thrown away: the interrupt's, when one arrived.
int abandoned(ArchiveOutput& out);

// What an edit an interrupt ends says: what it wrote was never the archive,
// and its temporary goes.
inline constexpr const char* edit_interrupted_words =
    "interrupted: nothing written; the archive is as it was";

// Says that `command` was given nothing to store, and returns false, when
// `inputs` is empty.
bool inputs_given_or_complain(const char* command, const std::vector<CreateInput>& inputs);

// Says what stopped the writing of `archive`, if anything did.
bool written_or_complain(const qdv::WriteResult& written, const DiskMembers* disk,
                         const DiskInputs* inputs, const std::string& archive);
