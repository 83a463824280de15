#pragma once

#include "frontend/output_buffer.h"

// The eleven lines printed when no archive is named.
void print_usage(qdv::OutputBuffer& out, const char* display_name);
