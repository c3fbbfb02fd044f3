#include "check/check_report.h"

#include "check/text_report.h"

namespace {

check_status write_report(const findings& f, std::ostream& out) {
    write_text_report(f, out);
    return status_of(f);
}

}  // namespace

check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate, std::ostream& out) {
    return check_samples(name, samples, rate, check_options(), out);
}

check_status check_samples(const std::string& name, const std::vector<float>& samples, int rate,
                           const check_options& options, std::ostream& out) {
    return write_report(judge_samples(name, samples, rate, options), out);
}

check_status check_recording(const std::string& name, const recording& r, const check_options& options, std::ostream& out) {
    return write_report(judge_recording(name, r, options), out);
}
