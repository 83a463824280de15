#pragma once

// What both fuzz targets share: the input as an archive file in memory, and
// standard output captured in memory.

#include <cstddef>
#include <cstdint>
#include <string>

#include "qdv/archive.h"
#include "qdvextract/run_state.h"

// Makes the capture and the archive file; call once.
void fuzz_setup();

// Replaces the archive file's contents with the input and opens it the way
// the front end does.
qdv::ArchiveFile open_input_as_archive(const std::uint8_t* data, std::size_t size);

// Lists or extracts the archive as the front end does, with its output to
// the capture; returns the walk's outcome.
int walk_as_the_tool_does(RunState& state, const qdv::ArchiveFile& archive);

// What the run printed since the last call.
std::string take_standard_output();

// Stops the fuzzer with a message when an invariant does not hold.
void require(bool holds, const char* what);
