#pragma once

void print_usage(const char* display_name);
