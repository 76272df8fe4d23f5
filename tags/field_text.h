// Cleaning the texts of records that are stored one per line.
//
// Tag names, units, remote addresses and map texts come from the
// configuration tool and end up as values of line-based files. A line break
// or another control character inside such a text would start a new line, and
// so a new key or item; the separator of a "^"-separated store would split a
// field. These helpers remove both before a record is stored.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>

// Cleans a fixed-capacity text field in place: the text ends at the first
// zero byte or at the end of the field, control characters (0x01-0x1F,
// 0x7F) and, when separator is not '\0', every separator character are
// removed, and the result is zero-terminated within capacity - 1 characters.
void CleanTextField(char* field, size_t capacity, char separator = '\0');
