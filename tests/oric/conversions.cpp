/*
 * Runs the converter on a TAP image in a temporary folder that lasts for one call, and finds the
 * corpus through paths fixed at build time.
 */
#include "conversions.h"

#include <algorithm>
#include <filesystem>

#include "support/run_cli.h"

namespace oric {

std::vector<uint8_t> convert_tap(const std::vector<uint8_t>& tap, const std::vector<std::string>& options,
                                 std::string* output) {
    const std::string dir = make_temp_dir();
    cli_result run = convert_in(dir, tap, options);
    if (output) *output = run.output;
    std::vector<uint8_t> wav;
    // Must be read before the folder is removed below.
    if (run.status == 0) wav = read_file_bytes(dir + "/out.wav");
    std::filesystem::remove_all(dir);
    return wav;
}

std::string shared_dir() { return BRISKTONE_SHARED_DIR; }

std::string missing_corpus() {
    const std::string dir = shared_dir() + "/corpus";
    if (std::filesystem::is_directory(dir)) return {};
    return "no corpus of TAP files in " + dir + " (the shared folder beside the checkout)";
}

std::vector<std::string> corpus_taps() {
    std::vector<std::string> taps;
    for (const std::string& dir : {shared_dir() + "/corpus", std::string(BRISKTONE_SOURCE_DIR) + "/examples"}) {
        // With an error code, a missing folder is an empty range instead of an exception, so the
        // examples are still listed without a corpus.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (entry.path().extension() == ".tap") taps.push_back(entry.path().string());
        }
    }
    // Directory order is unspecified; sorting makes it repeatable.
    std::sort(taps.begin(), taps.end());
    return taps;
}

}  // namespace oric
