#pragma once

#include <string>

// What went wrong in a call of the module, in the words qdv prints after
// "qdv: ": the binding turns each kind into its Python exception, with the
// host's error behind it where there is one.
enum class ErrorKind {
  HostError,      // the host refused: `host_error` says why
  DamagedArchive, // the table or a member is not what the header says
  RefusedName,    // a name the format or an extraction will not take
  MemberNotFound, // no member has the name, or matches the pattern
  NotWritten,     // some members could not be written out
  ArchiveChanged, // another program replaced the archive during an edit
  SourceChanged,  // a file given for a member changed while it was copied
  NoMemory,
};

struct ModuleError {
  ErrorKind kind;
  std::string words; // "SUBJECT: reason", as the programs say it
  int host_error = 0;
};

// Throws the error for `subject`.
[[noreturn]] void fail(ErrorKind kind, const std::string& subject, const std::string& reason,
                       int host_error = 0);
// The host's refusal of `subject`, in its words.
[[noreturn]] void fail_host(const std::string& subject, int host_error,
                            const std::string& before = {});
