#include "extract/member_schedule.h"

#include <algorithm>

#include "common/name_hash.h"
#include "qdv/ascii_case.h"
#include "qdv/member.h"

namespace qdv {
namespace {

// Where a Windows file system may fold a character to another: beyond
// ASCII, and the ASCII letters that characters beyond it fold to.
bool may_fold_across(unsigned char byte) {
  return byte >= 0x80 || byte == 'i' || byte == 's' || byte == 'k';
}

// Members this large are not kept together: each goes where least is in
// flight. The stretch of small ones is about what one read-ahead window
// holds, with each member counted as a page at least, so that a stretch of
// empty ones ends too.
constexpr std::uint64_t stretch_limit = ReadAhead::capacity;
constexpr std::uint64_t least_counted = 4096;
// How far a stretch goes on in one directory: a directory of a game's tree
// whole, mostly, yet a directory of a great many files still shared out.
constexpr std::uint64_t directory_stretch_limit = 16 * stretch_limit;

} // namespace

namespace {

// Makes same_file_form of the bytes it is given, piece by piece, for `put`
// to take a byte at a time.
template <typename Put> class FormMaker {
public:
  FormMaker(bool windows_rules, Put put) : windows_rules_(windows_rules), put_(put) {}
  void add(std::string_view bytes) {
    for (char c : bytes) {
      unsigned char byte = fold_ascii_case(static_cast<unsigned char>(c));
      // Names folded alike have such characters at the same places, one
      // each, so each stretch of them is one mark in both.
      if (windows_rules_ && may_fold_across(byte)) {
        if (!in_stretch_) put_(0x80);
        in_stretch_ = true;
        continue;
      }
      in_stretch_ = false;
      put_(byte);
    }
  }

private:
  bool windows_rules_;
  Put put_;
  bool in_stretch_ = false;
};

struct PutInHash {
  NameHasher* hasher;
  void operator()(unsigned char byte) const { hasher->add(byte); }
};

// hash_name() of same_file_form of the pieces added, with no form made.
struct FormHash {
  explicit FormHash(bool windows_rules) : maker(windows_rules, PutInHash{&hasher}) {}
  FormHash(const FormHash&) = delete;
  FormHash& operator=(const FormHash&) = delete;
  void add(std::string_view bytes) { maker.add(bytes); }
  std::uint64_t value() const { return hasher.hash; }
  NameHasher hasher;
  FormMaker<PutInHash> maker;
};

} // namespace

std::string same_file_form(std::string_view name, bool windows_rules) {
  std::string form;
  form.reserve(name.size());
  FormMaker maker(windows_rules, [&form](unsigned char byte) { form += static_cast<char>(byte); });
  maker.add(name);
  return form;
}

MemberFootprint tree_footprint(const TreePath& path, bool windows_rules) {
  MemberFootprint footprint;
  footprint.levels.reserve(path.levels.size());
  footprint.spellings.reserve(path.levels.size());
  FormHash form(windows_rules);
  std::string joined;
  for (const std::string& level : path.levels) {
    joined += level;
    form.add(level);
    footprint.levels.push_back(form.value());
    footprint.spellings.push_back(strong_hash_name(joined));
    joined += '/';
    form.add("/");
  }
  form.add(path.file);
  footprint.file = form.value();
  return footprint;
}

void footprint_beside(const MemberFootprint& neighbour, const TreePath& path,
                      MemberFootprint& footprint, bool windows_rules) {
  footprint.levels.assign(neighbour.levels.begin(), neighbour.levels.end());
  footprint.spellings.assign(neighbour.spellings.begin(), neighbour.spellings.end());
  FormHash form(windows_rules);
  for (const std::string& level : path.levels) {
    form.add(level);
    form.add("/");
  }
  form.add(path.file);
  footprint.file = form.value();
}

MemberFootprint flat_footprint(std::string_view output_name, bool windows_rules) {
  MemberFootprint footprint;
  FormHash form(windows_rules);
  form.add(output_name);
  footprint.file = form.value();
  return footprint;
}

MemberScheduler::MemberScheduler(unsigned workers)
    : workers_(std::clamp(workers, 1u, most_workers)), load_(workers_, 0) {}

void MemberScheduler::count(std::unordered_map<std::uint64_t, Counts>& names, std::uint64_t name,
                            unsigned worker, bool add) {
  if (add) {
    Counts& counts = names[name];
    if (counts.empty()) counts.assign(workers_, 0);
    ++counts[worker];
    return;
  }
  auto found = names.find(name);
  if (found == names.end()) return;
  --found->second[worker];
  for (std::uint32_t left : found->second)
    if (left != 0) return;
  names.erase(found);
}

void MemberScheduler::note_workers(const std::unordered_map<std::uint64_t, Counts>& names,
                                   std::uint64_t name, Workers& met) const {
  auto found = names.find(name);
  if (found == names.end()) return;
  for (unsigned worker = 0; worker < workers_; ++worker)
    if (found->second[worker] != 0) met |= Workers{1} << worker;
}

void MemberScheduler::note_other_spellings(std::uint64_t level, std::uint64_t spelling,
                                           Workers& met) const {
  auto found = levels_.find(level);
  if (found == levels_.end()) return;
  // Those that spell it alike are among those that need it.
  auto alike = spellings_.find(spelling);
  for (unsigned worker = 0; worker < workers_; ++worker) {
    std::uint32_t same = alike == spellings_.end() ? 0 : alike->second[worker];
    if (found->second[worker] > same) met |= Workers{1} << worker;
  }
}

void MemberScheduler::note_file(std::uint64_t name, Workers& met) const {
  if (const FileSlot* found = files_.find(name)) met |= Workers{1} << found->worker;
}

namespace {

// 0 marks a free slot: a file whose hash is 0 is taken for 1's, which can
// only order members that need not be.
std::uint64_t file_key(std::uint64_t file) { return file == 0 ? 1 : file; }

} // namespace

std::size_t MemberScheduler::FilesInFlight::locate(std::uint64_t file) const {
  file = file_key(file);
  std::size_t mask = slots_.size() - 1;
  for (std::size_t at = home(file);; at = (at + 1) & mask) {
    if (slots_[at].file == file) return at;
    if (slots_[at].file == 0) return slots_.size();
  }
}

const MemberScheduler::FileSlot* MemberScheduler::FilesInFlight::find(std::uint64_t file) const {
  std::size_t at = locate(file);
  return at == slots_.size() ? nullptr : &slots_[at];
}

MemberScheduler::FileSlot& MemberScheduler::FilesInFlight::add(std::uint64_t file) {
  if (std::size_t at = locate(file); at != slots_.size()) return slots_[at];
  if ((taken_ + 1) * 4 > slots_.size() * 3) grow();
  file = file_key(file);
  std::size_t mask = slots_.size() - 1;
  std::size_t at = home(file);
  while (slots_[at].file != 0)
    at = (at + 1) & mask;
  ++taken_;
  slots_[at] = FileSlot{file, 0, 0};
  return slots_[at];
}

void MemberScheduler::FilesInFlight::remove_one(std::uint64_t file) {
  std::size_t gap = locate(file);
  if (gap == slots_.size() || --slots_[gap].count != 0) return;
  // Those after it in its probe move back over the gap, so that no probe
  // meets a free slot before its file.
  std::size_t mask = slots_.size() - 1;
  for (std::size_t at = (gap + 1) & mask; slots_[at].file != 0; at = (at + 1) & mask) {
    std::size_t wanted = home(slots_[at].file);
    // Whether `wanted` lies cyclically in (gap, at]: then it stays.
    bool stays = gap <= at ? (gap < wanted && wanted <= at) : (gap < wanted || wanted <= at);
    if (stays) continue;
    slots_[gap] = slots_[at];
    gap = at;
  }
  slots_[gap] = FileSlot{};
  --taken_;
}

void MemberScheduler::FilesInFlight::grow() {
  std::vector<FileSlot> old(slots_.size() * 2);
  old.swap(slots_);
  --shift_;
  std::size_t mask = slots_.size() - 1;
  for (const FileSlot& slot : old) {
    if (slot.file == 0) continue;
    std::size_t at = home(slot.file);
    while (slots_[at].file != 0)
      at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

unsigned MemberScheduler::least_loaded() const {
  unsigned best = (current_ + 1) % workers_;
  for (unsigned step = 1; step < workers_; ++step) {
    unsigned worker = (current_ + 1 + step) % workers_;
    if (load_[worker] < load_[best]) best = worker;
  }
  return best;
}

unsigned MemberScheduler::place(const MemberFootprint& footprint, std::uint64_t bytes) {
  // The earlier members in flight this one shares a name with. What its
  // levels meet is what they met for the member placed just before, when
  // that one had the same levels and they met none: members placed since
  // are none, and those done since can only meet less.
  Workers met = 0;
  note_file(footprint.file, met);
  note_workers(levels_, footprint.file, met);
  if (!levels_met_known_ || footprint.spellings != levels_of_last_) {
    levels_met_ = 0;
    for (std::size_t i = 0; i < footprint.levels.size(); ++i) {
      note_file(footprint.levels[i], levels_met_);
      note_other_spellings(footprint.levels[i], footprint.spellings[i], levels_met_);
    }
    levels_of_last_ = footprint.spellings;
  }
  met |= levels_met_;
  unsigned worker = must_wait;
  for (unsigned each = 0; each < workers_; ++each) {
    if ((met >> each & 1) == 0) continue;
    if (worker != must_wait) {
      // Members get done before it is asked again.
      levels_met_known_ = false;
      return must_wait;
    }
    worker = each;
  }
  levels_met_known_ = true;
  if (worker == must_wait) {
    bool small = bytes < small_member_limit;
    std::uint64_t limit =
        footprint.directory() == stretch_directory_ ? directory_stretch_limit : stretch_limit;
    if (!small || !stretch_open_ || stretch_bytes_ >= limit) {
      worker = least_loaded();
      stretch_bytes_ = 0;
    } else {
      worker = current_;
    }
    // The next small one after a large one starts a stretch of its own.
    stretch_open_ = small;
    if (small) {
      current_ = worker;
      stretch_bytes_ += bytes < least_counted ? least_counted : bytes;
      stretch_directory_ = footprint.directory();
    }
  }
  FileSlot& file = files_.add(footprint.file);
  file.worker = worker;
  ++file.count;
  if (runs_.empty() || runs_.back().worker != worker ||
      runs_.back().spellings != footprint.spellings) {
    for (std::uint64_t level : footprint.levels)
      count(levels_, level, worker, true);
    for (std::uint64_t spelling : footprint.spellings)
      count(spellings_, spelling, worker, true);
    runs_.push_back(Run{worker, 0, footprint.levels, footprint.spellings});
  }
  ++runs_.back().members;
  ++load_[worker];
  return worker;
}

void MemberScheduler::done(const MemberFootprint& footprint, unsigned worker) {
  if (levels_met_ != 0) levels_met_known_ = false;
  files_.remove_one(footprint.file);
  // The earliest member in flight is of the earliest run.
  if (!runs_.empty() && --runs_.front().members == 0) {
    const Run& run = runs_.front();
    for (std::uint64_t level : run.levels)
      count(levels_, level, run.worker, false);
    for (std::uint64_t spelling : run.spellings)
      count(spellings_, spelling, run.worker, false);
    runs_.pop_front();
  }
  --load_[worker];
}

} // namespace qdv
