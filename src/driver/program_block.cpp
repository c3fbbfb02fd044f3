#include "driver/program_block.h"

#include <cstdio>

#include "compress/byte_encoder.h"
#include "compress/dictionary.h"
#include "driver/command_line.h"
#include "loader/loader_image.h"
#include "loader/stage_shapes.h"
#include "signal/fast_format.h"
#include "signal/rom_format.h"
#include "signal/wav_writer.h"
#include "tape/tape_reader.h"

// Machine code, auto-run, the full first stage from P:2E to P:B3, in page 1.
static constexpr std::array<unsigned char, 9> full_loader_tape_header = {0x00, 0x00, 0x80, 0xC7, 0x01,
                                                                         0xB3, 0x01, 0x2E, 0xFF};

static_assert(full_loader_tape_header[7] == FULL_STAGE.low && full_loader_tape_header[5] == FULL_STAGE.last_low() &&
                  full_loader_tape_header[4] == ASSEMBLED_PAGE && full_loader_tape_header[6] == ASSEMBLED_PAGE,
              "the full stage's tape header declares its shape, in the loader's own page");

std::array<unsigned char, 9> loader_tape_header = full_loader_tape_header;

// The Oric keeps 16 name bytes; ROM 1.0 stores a longer name over the tape header it has just read.
static constexpr int ROM_NAME_LIMIT = 16;

void reset_loader_tape_header() {
    loader_tape_header = full_loader_tape_header;
}

static void emit_rom_byte(int32_t a) {
    if (noF16speed == 1) emit_standard_byte(a);
    else emit_F16_byte(a);
}

// The loader's readers store downward, so a piece sent last byte first lands in ascending order.
static void emit_piece_reversed(const unsigned char* piece, int length) {
    for (int i = length - 1; i >= 0; --i) emit_synchro_byte(piece[i]);
}

static void emit_rom_stage(bool booster) {
    for (int i = 0; i < 30; ++i) emit_rom_byte(0x16);
    emit_rom_byte(0x24);
    for (unsigned char byte : loader_tape_header) emit_rom_byte(byte);
    for (int i = 0; i < ROM_NAME_LIMIT && name[i] != 0; ++i) emit_rom_byte(name[i]);
    emit_rom_byte(0x00);
    emit_gap();
    if (booster) {
        for (unsigned char byte : loader_common_area_1bis) emit_rom_byte(byte);
    } else {
        for (int i = 0; i < static_cast<int>(sizeof loader_oric); ++i)
            emit_rom_byte(i >= LOADER_MASK_FIRST && i <= LOADER_MASK_LAST ? loader_oric[i] ^ LOADER_MASK : loader_oric[i]);
    }
}

static void emit_program_descriptor() {
    emit_synchro_byte(0x00);
    for (unsigned char byte : header) emit_synchro_byte(byte);
    for (int i = 0; i < 5; ++i) emit_synchro_byte(0x00);
    for (int i = 15; i >= 0; --i) emit_synchro_byte(name[i]);
    emit_synchro_byte(0x00);
}

// Odd entries first: the dictionary stage stores downward into the loader's lookup table.
static void emit_dictionary_values() {
    for (int i = 1; i < DICO_SIZE; i += 2) emit_synchro_byte(dico[i].value);
    for (int i = 0; i < DICO_SIZE; i += 2) emit_synchro_byte(dico[i].value);
}

void write_program_block() {
    ++prognum;
    creation_dico();
    bool booster = prognum > 1 && multipartbooster == 1;
    if (booster) {
        loader_tape_header[7] = BOOSTER_STAGE.low;
        loader_tape_header[5] = BOOSTER_STAGE.last_low();
    }

    emit_rom_stage(booster);
    if (noF16speed == 1) std::fprintf(console(), "Standard speed asked for loader.\n");

    emit_silence(500);
    emit_gap();
    if (!booster) {
        emit_piece_reversed(loader_common_area_0, sizeof loader_common_area_0);
        emit_piece_reversed(loader_common_area_0a, sizeof loader_common_area_0a);
    }
    emit_bits(3, 30);
    emit_gap();
    emit_program_descriptor();
    emit_piece_reversed(loader_common_area_2, sizeof loader_common_area_2);
    emit_gap();
    emit_piece_reversed(loader_common_area_0b, sizeof loader_common_area_0b);
    emit_dictionary_values();
    emit_piece_reversed(loader_common_area_3, sizeof loader_common_area_3);
    for (int32_t i = 0; i < prog_size; ++i) emit_byte(Mem[i]);
    emit_byte(-1);
    emit_bits(9, 2);
    emit_gap();
    emit_piece_reversed(loader_common_area_4, sizeof loader_common_area_4);
    emit_piece_reversed(loader_common_area_0a, sizeof loader_common_area_0a);
    emit_bits(3, 2);

    emit_silence(15000);
    if (longpause == 1) emit_silence(205000);
}
