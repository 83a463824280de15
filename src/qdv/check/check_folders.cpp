/*
 * Finds members whose name other members use as a folder, such as `a` beside `a/b`, where one path
 * would have to be both file and folder. One way starts from a NameDigest: it sifts the hashes for
 * candidates, reads those records to judge them, and gives up with nothing said if one cannot be
 * judged. The other needs only a memory budget: it keeps the keys of as many members as fit, and
 * reads the table two or three times for each such share. Both hand their findings to the sink in
 * table order.
 */
#include "check/check_folders.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_passes.h"
#include "check/name_digest.h"
#include "common/name_hash.h"
#include "qdv/ascii_case.h"

namespace check {
namespace {

// Stands in for a name in the budgeted passes: two names count as the same when both hashes agree,
// and their bytes are never compared. Ordering goes by `order` first, then `check`.
struct Key {
  std::uint64_t order = 0; // FNV-1a
  std::uint64_t check = 0; // SipHash
  friend auto operator<=>(const Key&, const Key&) = default;
};

// Applied to each byte by both hashes, so names that folder_byte() maps to the same bytes share a
// key.
unsigned char compared(unsigned char byte) { return folder_byte(byte); }

// The SipHash key is fixed, so a folder's name taken from one member gets the same Key as a file
// stored under that name.
Key key_of(std::string_view name) {
  return {qdv::hash_name(name, compared),
          qdv::sip_hash(name, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, compared)};
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// One member's name, kept in a pass: 24 bytes.
struct File {
  Key key;
  std::uint32_t index;
  std::uint32_t beneath = 0; // 1 + the first member beneath it; 0 for none
};

class FilesInFoldersWay {
public:
  FilesInFoldersWay(const qdv::ArchiveFile& archive, FindingSink& sink, std::size_t budget,
                    std::uint32_t count)
      : archive_(archive), sink_(sink) {
    // Half the budget at 24 bytes a member: 48,000 bytes hold 1,000, so 2,500 members take shares
    // starting at 0, 1000 and 2000. At least one is held, or run() would never advance; more than
    // `count` is never reserved.
    capacity_ = std::min<std::size_t>(std::max<std::size_t>(1, budget / 2 / sizeof(File)), count);
    count_ = count;
  }

  void run() {
    for (std::size_t first = 0; first < count_; first += capacity_)
      run_pass(static_cast<std::uint32_t>(first));
  }

private:
  // The members from `first` on that a pass holds; the findings come in
  // table order whatever the budget.
  void run_pass(std::uint32_t first) {
    std::vector<File> files;
    files.reserve(capacity_);
    {
      TableStream table(archive_, sink_);
      for (qdv::Entry entry; table.next(entry);) {
        // Testing `first` before subtracting keeps the unsigned difference from wrapping round.
        if (entry.index < first || entry.index - first >= capacity_) continue;
        Key key = key_of({reinterpret_cast<const char*>(entry.name), entry.name_length});
        files.push_back({key, entry.index});
      }
    }
    auto by_key = [](const File& a, const File& b) {
      return a.key != b.key ? a.key < b.key : a.index < b.index;
    };
    // Equal keys end up side by side, which the binary search and the marking of copies below rely
    // on.
    sort_interruptibly(files.begin(), files.end(), by_key, sink_);
    std::uint32_t found = 0;
    {
      // The whole table is read again, not just this share, since what lies beneath a held file
      // may be stored anywhere.
      TableStream table(archive_, sink_);
      for (qdv::Entry entry; table.next(entry);) {
        std::string_view name(reinterpret_cast<const char*>(entry.name), entry.name_length);
        // Each folder of the name: the name up to each separator within it.
        for (std::size_t end = 1; end < name.size(); ++end) {
          // `a/b/c` looks up `a`, then `a/b`, but not itself. Starting at 1 means a leading
          // separator gives no empty folder name.
          if (!is_separator(name[end])) continue;
          Key key = key_of(name.substr(0, end));
          auto at = std::lower_bound(files.begin(), files.end(), File{key, 0},
                                     [](const File& a, const File& b) { return a.key < b.key; });
          // Every copy of the name at once, the first time one is met.
          if (at == files.end() || at->key != key || at->beneath != 0) continue;
          // Copies are marked together, so one marked copy shows that all are, and the first
          // member found beneath them stays the one reported.
          for (; at != files.end() && at->key == key; ++at) {
            at->beneath = entry.index + 1;
            ++found;
          }
        }
      }
    }
    if (found == 0) return;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const File& file) { return file.beneath == 0; }),
                files.end());
    // Back in table order, the files can be matched by a single cursor in one more reading, which
    // stops after the last of them.
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.index < b.index; });
    TableStream table(archive_, sink_);
    auto next = files.begin();
    for (qdv::Entry entry; next != files.end() && table.next(entry);) {
      if (entry.index != next->index) continue;
      // `beneath` already counts from 1, unlike the index: `a` at index 0 with `a/b` at index 4
      // reads "entry 1; entry 5 is beneath it".
      sink_.add({reinterpret_cast<const char*>(entry.name), entry.name_length},
                "a file where a folder must be (entry " + std::to_string(entry.index + 1) +
                    "; entry " + std::to_string(next->beneath) + " is beneath it)");
      ++next;
    }
  }

  const qdv::ArchiveFile& archive_;
  FindingSink& sink_;
  std::size_t capacity_ = 1;
  std::size_t count_ = 0;
};

} // namespace

bool report_files_in_folders_way_from(const qdv::ArchiveFile& archive,
                                      const qdv::TableLocation& table, FindingSink& sink,
                                      const NameDigest& names) {
  std::vector<std::uint32_t> candidates;
  const std::vector<std::uint64_t>& hashes = names.hashes();
  // A hash's position is its member's index in the table, so the candidates come out in ascending
  // order.
  for (std::uint32_t i = 0; i < hashes.size(); ++i) {
    if ((i & (interrupt_stride * 16 - 1)) == 0) sink.stop_if_interrupted();
    // Only a sift by hash; first_beneath() decides below with the name itself.
    if (names.may_be_folder(hashes[i])) candidates.push_back(i);
  }
  // All judged before any is said, so that a file the digest cannot judge
  // leaves nothing said.
  std::vector<std::uint32_t> files;
  // Runs parallel to `files`, and holds indexes from 0, so 1 is added when they are shown.
  std::vector<std::uint32_t> beneath;
  {
    RecordPicker picker(archive, table, candidates, sink);
    for (qdv::Entry entry; picker.next(entry);) {
      std::uint32_t first = names.first_beneath(hashes[entry.index], entry.name, entry.name_length);
      if (first == NameDigest::unknown) return false;
      if (first == NameDigest::none) continue;
      files.push_back(entry.index);
      beneath.push_back(first);
    }
  }
  // Swapping with an empty vector gives the memory back before the second reading, where clear()
  // would keep it.
  std::vector<std::uint32_t>().swap(candidates);
  RecordPicker picker(archive, table, files, sink);
  for (qdv::Entry entry; picker.next(entry);) {
    // The binary search needs `files` ascending; the position found there is also the one in
    // `beneath`.
    std::size_t at = static_cast<std::size_t>(
        std::lower_bound(files.begin(), files.end(), entry.index) - files.begin());
    sink.add({reinterpret_cast<const char*>(entry.name), entry.name_length},
             "a file where a folder must be (entry " + std::to_string(entry.index + 1) +
                 "; entry " + std::to_string(beneath[at] + 1) + " is beneath it)");
  }
  return true;
}

void report_files_in_folders_way(const qdv::ArchiveFile& archive, FindingSink& sink,
                                 std::size_t budget) {
  std::uint32_t count = TableStream(archive, sink).count();
  // It takes two members for one to be in the other's way.
  if (count < 2) return;
  FilesInFoldersWay(archive, sink, budget, count).run();
}

} // namespace check
