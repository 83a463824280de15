#pragma once

#include <string>

#include "qdv/host_types.h"
#include "qdv/replacing_output.h"

// The archive a command writes (see qdv/replacing_output.h): written aside,
// made durable and put in place over the old one only when complete, with
// the archive's name held against every other edit from open() to the end.
// Each step that fails is said here, as the command's message.
class ArchiveOutput {
public:
  // Takes the hold on the archive's name, waiting for another edit to
  // finish (and saying so once) with `wait`, and makes the temporary file.
  // Says why not and returns false when another edit holds it and `wait`
  // is false, or no temporary file can be made. An interrupt while waiting
  // ends the run as the interrupt would.
  bool open(const std::string& archive, bool wait);

  qdv::File file() const { return output_.file(); }
  // The archive it replaces, if one stands there.
  bool replaces() const { return output_.replaces(); }
  const qdv::FileIdentity& replaced() const { return output_.replaced(); }
  const qdv::FileIdentity& identity() const { return output_.identity(); }

  // Syncs, puts in place and syncs the directory, and returns the run's
  // status: done; trouble, said, when a step before the rename failed or
  // the archive is no longer what stood there at open() (the old archive
  // untouched, the edit written nowhere); incomplete, said, when the
  // archive is in place but a step after it failed. An interrupt before
  // the archive is in place ends the run as the interrupt would, with the
  // old archive untouched.
  int commit();

  // Throws the temporary file away now (a run that stops early), and lets
  // go of the archive's name.
  void discard() { output_.discard(); }

private:
  std::string archive_;
  qdv::ReplacingOutput output_;
};
