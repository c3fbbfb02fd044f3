/*
 * Each check judges its input into findings first and passes them to write_report, the one place
 * where the output format is chosen, so judging has ended before anything is written to out.
 */
#include "check/recording/check_report.h"

#include "check/reports/json_report.h"
#include "check/reports/text_report.h"

check_status write_report(const findings& f, const check_options& options, std::ostream& out) {
    if (options.json) write_json_report(f, out);
    else write_text_report(f, out);
    // Taken from the findings alone, so text and JSON give the same status.
    return status_of(f);
}

check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate, std::ostream& out) {
    return check_samples(name, samples, rate, check_options(), out);
}

check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate,
                           const check_options& options, std::ostream& out) {
    return write_report(judge_samples(name, samples, rate, options), options, out);
}

check_status check_recording(const std::string& name, const recording& r, const check_options& options, std::ostream& out) {
    return write_report(judge_recording(name, r, options), options, out);
}
