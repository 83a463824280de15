// Lists the input as an archive. The listing must be exactly the names of the
// table records at the end of the input, or one of the messages that stop the
// run; never anything read from elsewhere.
#include <cstring>

#include "fuzz_support.h"
#include "qdvextract/command_line.h"
#include "qdvextract/walk.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_setup();
  return 0;
}

// The listing the input must give, worked out from the layout alone.
static std::string expected_listing(const std::uint8_t* data, std::size_t size) {
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < 4 && 512 + i < size; ++i) {
    count |= static_cast<std::uint32_t>(data[512 + i]) << (8 * i);
  }
  std::string listing;
  std::uint64_t table = std::uint64_t{count} * 280;
  if (count == 0 || size < 520 || table > size - 520) return listing;
  for (std::size_t at = size - table; at < size; at += 280) {
    const std::uint8_t* name = data + at;
    const void* end = std::memchr(name, 0, 256);
    std::size_t length = end ? static_cast<const std::uint8_t*>(end) - name : 256;
    listing.append(reinterpret_cast<const char*>(name), length).push_back('\n');
  }
  return listing;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qdv::ArchiveFile archive = open_input_as_archive(data, size);
  RunState state;
  state.mode = RunMode::List;
  int outcome = walk_as_the_tool_does(state, archive);
  qdv::close_archive_file(archive);
  std::string listing = take_standard_output();

  if (outcome == run_stopped) {
    require(listing == "Damaged archive " + std::string(archive.path) + "\n" ||
                listing == "Memory not enough\n",
            "a stopped listing prints only its reason");
  } else {
    require(outcome == run_complete, "a listing to memory completes");
    require(listing == expected_listing(data, size), "the listing is the table's names");
  }
  return 0;
}
