#include "compress/dictionary.h"

#include <cstdio>
#include <cstring>

#include "signal/fast_format.h"
#include "tape/run_settings.h"
#include "tape/tape_reader.h"

dico_entry dico[DICO_SIZE];
// No value has an entry before the first dictionary is built.
std::array<int32_t, 256> dico_index = [] {
    std::array<int32_t, 256> none{};
    none.fill(-1);
    return none;
}();

namespace {

// What a dictionary token saves over a literal token is rated against 13 samples.
constexpr int32_t TOKEN_RATING_BASE = 13;

struct cost_row {
    int32_t value;
    int32_t literal_length;
    int32_t occ;
    int32_t gain;
};

}  // namespace

void creation_dico() {
    cost_row cost[256];
    for (int32_t v = 0; v < 256; ++v) cost[v] = {v, literal_token_length(v), 0, 0};

    dico_entry candidate[DICO_SIZE];
    std::memset(dico, 0, sizeof dico);
    std::memset(candidate, 0, sizeof candidate);

    // Each run of equal bytes counts once for the value that begins it; counted without a branch,
    // since whether a byte starts a run is as good as random.
    int32_t previous = -1;
    for (int32_t i = 0; i < prog_size; ++i) {
        int32_t c = Mem[i];
        cost[c].occ += c != previous;
        previous = c;
    }
    for (cost_row& row : cost) row.gain = row.occ * (row.literal_length - TOKEN_RATING_BASE);

    // Greatest gain first; equal gain to the greater occ; full ties to the lower value.
    for (int k = 0; k < DICO_SIZE; ++k) {
        dico_entry& row = candidate[k];
        for (int v = 0; v < 256; ++v) {
            if (cost[v].gain > row.gain || (cost[v].gain == row.gain && cost[v].occ > row.occ)) {
                row.value = cost[v].value;
                row.occ = cost[v].occ;
                row.gain = cost[v].gain;
                row.initial_length = cost[v].literal_length;
            }
        }
        cost[row.value].gain = -1;
    }

    // Stable selection by descending occ, so equal occ keep the candidate order.
    for (int i = 0; i < DICO_SIZE; ++i) {
        int taken = 0;
        for (int j = 0; j < DICO_SIZE; ++j) {
            if (candidate[j].occ > dico[i].occ) {
                dico[i].value = candidate[j].value;
                dico[i].occ = candidate[j].occ;
                dico[i].gain = candidate[j].gain;
                dico[i].initial_length = candidate[j].initial_length;
                taken = j;
            }
        }
        candidate[taken].occ = -1;
    }

    for (int k = 0; k < DICO_SIZE / 2; ++k) {
        dico[2 * k].start = 6;
        dico[2 * k + 1].start = 7;
        dico[2 * k].encoding = 3 + k;
        dico[2 * k + 1].encoding = 3 + k;
    }

    dico_index.fill(-1);
    for (int i = DICO_SIZE - 1; i >= 0; --i)
        if (dico[i].occ != 0) dico_index[dico[i].value] = i;

    // Zero-padded to at least four upper-case hex digits.
    std::fprintf(console(), "\n --- Program %i dictionary (%i bytes, #%04X-#%04X) ---\n", static_cast<int>(prognum),
                static_cast<int>(prog_size), static_cast<unsigned>(start), static_cast<unsigned>(end));
    for (const dico_entry& e : dico) {
        std::fprintf(console(), "Value: %3ld ($%02X)  Start: %ld  Encoding: %ld  Occ: %ld  Initial length: %ld \n",
                    static_cast<long>(e.value), static_cast<unsigned>(e.value), static_cast<long>(e.start),
                    static_cast<long>(e.encoding), static_cast<long>(e.occ), static_cast<long>(e.initial_length));
    }
    std::fprintf(console(), "\n");
}

void reset_dictionary() {
    std::memset(dico, 0, sizeof dico);
    dico_index.fill(-1);
}
