// Putting a program into the program record and building its dictionary, for the compress tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compress/dictionary.h"
#include "support/tap_builder.h"
#include "tape/run_settings.h"
#include "tape/tape_reader.h"

/// Loads bytes into the program record at address from, as program number program.
inline void load_program(const std::vector<unsigned char>& bytes, int32_t from = 0x0500, int32_t program = 1) {
    if (!bytes.empty()) std::memcpy(Mem, bytes.data(), bytes.size());
    prog_size = static_cast<int32_t>(bytes.size());
    start = from;
    end = from + prog_size - 1;
    prognum = program;
}

/// Runs creation_dico and returns what it printed.
inline std::string build_dictionary() {
    testing::internal::CaptureStdout();
    creation_dico();
    return testing::internal::GetCapturedStdout();
}

