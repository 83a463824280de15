/*
 * Builds complete archives in memory as name and byte-string pairs, sorted into well-formed ones,
 * ones whose entry count or table is wrong, and ones whose member offset or length is wrong.
 * Almost all start from an Archive description that build_archive turns into bytes; a wrong field
 * is set in the description before building. The few that are too short for that are laid out byte
 * by byte. The last function joins the three groups in a fixed order.
 */
#include "support/named_fixtures.h"

#include "support/archive_builder.h"
#include "support/sample_archive.h"

namespace fixture {

static const Archive one_member = {.members = {{.name = "A", .data = "data"}}};

// Works on a copy, so the shared one_member keeps its own count. Only the count field is
// overridden: the description still lists a single member.
static std::string with_count(std::uint32_t count) {
  Archive lying = one_member;
  lying.entry_count = count;
  return build_archive(lying);
}

// Names that climb out of the directory belong here because the archive's structure is sound;
// refusing such names is a matter for extraction.
std::vector<NamedArchive> valid_archives() {
  Archive junk = sample_archive();
  junk.junk = true;
  return {
      {"no_members", build_archive({})},
      {"one_member", build_archive(one_member)},
      {"few_members", build_archive(sample_archive())},
      {"junk_in_uninterpreted_bytes", build_archive(junk)},
      {"name_without_zero_byte", build_archive({.members = {{.name = std::string(256, 'N')}}})},
      {"empty_file", ""},
      {"names_that_climb_out",
       build_archive({.members = {{.name = ""},
                                  {.name = "."},
                                  {.name = ".."},
                                  {.name = "..\\..\\x", .data = "climb"},
                                  {.name = "/etc/x", .data = "absolute"},
                                  {.name = "a/../../b", .data = "mixed"}}})},
  };
}

std::vector<NamedArchive> damaged_tables() {
  // 0x20001000 records of 280 bytes come to exactly 4096 of them in 32 bits:
  // a product that wraps finds a table of one whole block at the end.
  Archive one_block;
  // These are real members, so the 4096 records that the wrapped product points to do exist.
  for (int i = 0; i < 4096; ++i)
    one_block.members.push_back({.name = std::to_string(i)});
  one_block.entry_count = 0x20001000;
  // 516 bytes end right after the four-byte count at offset 512.
  std::string short_with_count(516, '\0');
  put_le32(short_with_count, 512, 1);
  // 514 bytes hold just two of the count's four bytes, and the second is nonzero.
  std::string partial_count(514, '\0');
  partial_count[513] = 1;
  // With 280-byte records, 0x80000000 of them wrap to 0 bytes in 32 bits, 0x80000001 to 280, and
  // 15339169 to 4294967320 - 4294967296 = 24.
  return {
      {"count_wraps_to_zero", with_count(0x80000000)},
      {"count_wraps_to_one_record", with_count(0x80000001)},
      {"count_wraps_to_24_bytes", with_count(15339169)},
      {"count_all_ones", with_count(0xFFFFFFFF)},
      {"count_wraps_to_one_table_block", build_archive(one_block)},
      {"table_overlaps_header", with_count(2)},
      {"table_longer_than_file", with_count(1000)},
      {"file_shorter_than_header_with_count", short_with_count},
      {"count_cut_short_but_nonzero", partial_count},
      {"table_cut_short", build_archive({.members = one_member.members, .cut_to = 520 + 4})},
  };
}

// Lengths and offsets are overridden separately from the data: LONG claims 1000 bytes but supplies
// 5. For END, offset plus length wraps to 0xFFFFFFFE in 32 bits.
std::vector<NamedArchive> damaged_members() {
  return {
      {"member_past_end",
       build_archive({.members = {{.name = "LONG", .data = "12345", .data_length = 1000}}})},
      {"member_length_all_ones",
       build_archive({.members = {{.name = "ALL", .data = "x", .data_length = 0xFFFFFFFF}}})},
      {"member_offset_above_2_gib",
       build_archive({.members = {{.name = "FAR", .data = "x", .data_offset = 0x80000000}}})},
      {"member_offset_all_ones", build_archive({.members = {{.name = "END",
                                                             .data = "x",
                                                             .data_offset = 0xFFFFFFFF,
                                                             .data_length = 0xFFFFFFFF}}})},
  };
}

std::vector<NamedArchive> all_named_archives() {
  std::vector<NamedArchive> all = valid_archives();
  for (auto& group : {damaged_tables(), damaged_members()}) {
    all.insert(all.end(), group.begin(), group.end());
  }
  return all;
}

} // namespace fixture
