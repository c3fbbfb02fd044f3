// Leaving out the ALC correction program, which has no use in a converted WAV file.
#pragma once
#include <cstdint>

/// The first 62 data bytes of the ALC correction program; 46 and 47 are not compared.
extern const unsigned char ALC_patch[62];
/// 1 when the program in the record is the ALC correction program.
extern int32_t ALC;

/// True when size data bytes are those of the ALC correction program (its first 62 match).
bool is_ALC_program(const unsigned char* data, int32_t size);
/// Sets ALC from the first 62 data bytes of the program record.
void test_ALC();
