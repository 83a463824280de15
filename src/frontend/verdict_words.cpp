#include "frontend/verdict_words.h"

VerdictWords words_for(qdv::TreeVerdict verdict) {
  switch (verdict) {
    case qdv::TreeVerdict::Safe:
      break;
    case qdv::TreeVerdict::Empty:
      return {"it has an empty, . or .. directory level", "refused: the name is empty"};
    case qdv::TreeVerdict::LeadingSeparator:
      return {"it begins with a separator", "refused: the name begins with a separator"};
    case qdv::TreeVerdict::Drive:
      return {"it begins with a drive", "refused: the name begins with a drive"};
    case qdv::TreeVerdict::BadLevel:
      return {"it has an empty, . or .. directory level",
              "refused: the name has an empty, . or .. level"};
    case qdv::TreeVerdict::RefusedByHost:
      return {"a directory level of it is refused on this host",
              "refused: a level of the name is not a file name this host takes"};
  }
  return {"", ""};
}
