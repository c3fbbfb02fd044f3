// Reading programs out of the TAP file, one at a time, into the program record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

/// The TAP file.
extern FILE* in;

/// The program record: tape header, addresses, name and data of the current program.
extern unsigned char header[9];
extern int32_t start;
extern int32_t end;
extern unsigned char name[40];
extern unsigned char Mem[65536];
extern int32_t prog_size;

/// Moves past the next sync pair 0x16 0x24; false at the end of the file.
bool find_sync();
/// Reads the 9 header bytes (0xFF for each past the end) and sets start and end.
void read_tape_header();
/// Reads the name up to its 0; keeps at most 39 bytes and the terminating 0.
void read_name();
/// Reads up to end - start + 1 data bytes into Mem and sets prog_size.
void read_data();
/// Reads the next program with its size warning; false when no program is left.
bool read_program();
/// True once a read of the TAP file failed (not its end).
bool tap_read_failed();
/// True once more than TAP_SIZE_LIMIT bytes were read from the TAP file; the reading ends there.
bool tap_too_large();
/// Puts the reading back to the first byte of the TAP file and clears its end-of-file condition.
void rewind_tap();
/// Copies up to count of the next bytes of the TAP file without reading them away; returns how many.
size_t peek_tap(unsigned char* bytes, size_t count);
/// Keeps in memory every byte read from a TAP file that cannot be rewound (a pipe), for rewind_tap.
void keep_unseekable_tap();
/// Forgets everything read so far, read errors included: for a newly opened `in`.
void reset_tape_reader();
