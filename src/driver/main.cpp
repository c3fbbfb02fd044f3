// Entry point: one run converts one TAP file into one WAV file.
#include "driver/run.h"
#include "driver/standard_streams.h"

int main(int argc, char** argv) {
    if (!open_closed_standard_streams()) return 1;
    return run(argc, argv);
}
