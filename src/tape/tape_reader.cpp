#include "tape/tape_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tape/run_settings.h"
#include "tape/tap_limit.h"

FILE* in = nullptr;

unsigned char header[9];
int32_t start = 0;
int32_t end = 0;
unsigned char name[40];
unsigned char Mem[65536];
int32_t prog_size = 0;

// The file is read in large blocks and handed out byte by byte: no lock or call per byte.
static unsigned char block[1 << 16];
static size_t block_length = 0;
static size_t block_position = 0;
static bool reached_end = false;  // a read has met the end of the file (or a read error)
static bool read_failed = false;
static bool too_large = false;
static size_t taken = 0;  // bytes read from the file since it was opened or rewound

// A TAP file that cannot be rewound (a pipe, a terminal) keeps here every byte read from it, so
// that the conversion can read it again from the start after the page selection.
static std::vector<unsigned char> held;
static bool holding = false;
static size_t held_position = 0;

// Reads the next block once the last is used up; false at the end of the file. A failed read
// ends the reading like the end of the file; the run reports it afterwards.
static bool fill_block() {
    if (block_position < block_length) return true;
    block_position = 0;
    if (holding && held_position < held.size()) {
        block_length = std::min(sizeof block, held.size() - held_position);
        std::memcpy(block, held.data() + held_position, block_length);
    } else {
        // One byte past the limit tells a file of exactly the limit from a longer one.
        const size_t room = std::min(sizeof block, TAP_SIZE_LIMIT + 1 - taken);
        block_length = reached_end ? 0 : std::fread(block, 1, room, in);
        if (block_length == 0 && std::ferror(in)) read_failed = true;
        taken += block_length;
        if (taken > TAP_SIZE_LIMIT) {
            too_large = true;
            block_length = 0;
        }
        if (holding) held.insert(held.end(), block, block + block_length);
    }
    held_position += block_length;
    if (block_length > 0) return true;
    reached_end = true;
    return false;
}

void keep_unseekable_tap() {
    holding = lseek(fileno(in), 0, SEEK_CUR) < 0;
}

static int read_byte() { return fill_block() ? block[block_position++] : EOF; }

static bool at_end() { return reached_end; }

bool tap_read_failed() { return read_failed; }

bool tap_too_large() { return too_large; }

void rewind_tap() {
    // What a pipe held is read again from memory; a file is read again from its start.
    if (!holding) {
        std::rewind(in);
        taken = 0;
    }
    held_position = 0;
    block_length = block_position = 0;
    reached_end = false;
}

void reset_tape_reader() {
    block_length = block_position = 0;
    reached_end = false;
    read_failed = false;
    too_large = false;
    taken = 0;
    holding = false;
    held.clear();
    held.shrink_to_fit();
    held_position = 0;
}

size_t peek_tap(unsigned char* bytes, size_t count) {
    if (!fill_block()) return 0;
    if (count > block_length - block_position) count = block_length - block_position;
    std::memcpy(bytes, block + block_position, count);
    return count;
}

bool find_sync() {
    for (;;) {
        int c = read_byte();
        if (c == 0x16) {
            int next = read_byte();
            if (next == EOF) return false;
            if (next == 0x24) return true;
            --block_position;  // that byte may itself start a sync pair
        }
        if (at_end()) return false;
    }
}

void read_tape_header() {
    for (unsigned char& byte : header) byte = static_cast<unsigned char>(read_byte());
    start = header[6] * 256 + header[7];
    end = header[4] * 256 + header[5];
}

void read_name() {
    std::memset(name, 0, sizeof name);
    // The whole name is read up to its 0 so that the data starts at the right byte;
    // only its first 39 bytes are kept, so the field always ends in a 0.
    for (size_t index = 0;; ++index) {
        int c = read_byte();
        unsigned char byte = static_cast<unsigned char>(c);
        if (index < sizeof name - 1) name[index] = byte;
        if (c == EOF || byte == 0) return;
    }
}

void read_data() {
    prog_size = 0;
    int32_t wanted = end - start + 1;
    while (prog_size < wanted && fill_block()) {
        size_t n = block_length - block_position;
        if (n > static_cast<size_t>(wanted - prog_size)) n = static_cast<size_t>(wanted - prog_size);
        std::memcpy(Mem + prog_size, block + block_position, n);
        block_position += n;
        prog_size += static_cast<int32_t>(n);
    }
}

bool read_program() {
    if (!find_sync()) return false;
    read_tape_header();
    read_name();
    read_data();
    if (end - start + 1 != prog_size)
        std::fprintf(console(), "\n*Warning*: program %i size does not match the addresses difference.\n", prognum);
    return true;
}
