/*
 * Reads table records again for the comparison passes, in sequence or by index. Both readers look
 * at the interrupt flag as they go and throw TableUnreadable when a read fails, so a caller that
 * gets false has been given each record it asked for.
 */
#include "check/check_passes.h"

#include "platform/host.h"

namespace check {

TableStream::TableStream(const qdv::ArchiveFile& archive, FindingSink& sink) : sink_(sink) {
  sink_.stop_if_interrupted();
  if (reader_.open(archive) != qdv::TableStatus::Ready) throw TableUnreadable{};
}

RecordPicker::RecordPicker(const qdv::ArchiveFile& archive, const qdv::TableLocation& table,
                           const std::vector<std::uint32_t>& indices, FindingSink& sink)
    : archive_(archive), table_(table), indices_(indices), sink_(sink) {}

bool RecordPicker::next(qdv::Entry& entry) {
  if (next_ == indices_.size()) return false;
  if ((next_ & (interrupt_stride - 1)) == 0) sink_.stop_if_interrupted();
  std::uint32_t index = indices_[next_];
  if (index >= table_.count) throw TableUnreadable{};
  // Both bounds start at 0, so the first index wanted forces a read.
  if (index < block_first_ || index >= block_end_) {
    if (!block_) block_.reset(new qdv::EntryRecord[qdv::table_block_records]);
    // As far as the last wanted record that still fits the block.
    std::size_t last = next_;
    while (last + 1 < indices_.size() &&
           indices_[last + 1] - std::uint64_t{index} < qdv::table_block_records)
      ++last;
    // An index past the table's end is cut off here, which keeps the read inside the table; it
    // then throws at its own turn, by the check above.
    std::uint32_t end = std::min(indices_[last], table_.count - 1) + 1;
    std::size_t size = std::size_t{end - index} * sizeof(qdv::EntryRecord);
    std::uint64_t at = table_.start + std::uint64_t{index} * sizeof(qdv::EntryRecord);
    if (qdv::platform::read_at(archive_.file, at, block_.get(), size) !=
        static_cast<std::int64_t>(size))
      throw TableUnreadable{};
    block_first_ = index;
    block_end_ = end;
  }
  ++next_;
  entry = qdv::describe_entry(block_[index - block_first_], index, archive_.length);
  return true;
}

} // namespace check
