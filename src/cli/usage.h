/*
 * Declares the help printer; run_command_line flushes `out` after it.
 */
#pragma once

#include "common/output_buffer.h"

void print_usage(OutputBuffer& out, const char* display_name);
