#include "check/check_passes.h"

namespace check {

TableStream::TableStream(const qdv::ArchiveFile& archive, FindingSink& sink) : sink_(sink) {
  sink_.stop_if_interrupted();
  if (reader_.open(archive) != qdv::TableStatus::Ready) throw TableUnreadable{};
}

} // namespace check
