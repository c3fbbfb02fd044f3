#include "page_judge.h"

#include "check/recording/check_report.h"

findings judge_page(const std::string& name, page_source& source, const check_options& options) {
    // In passes over the worker's recording, a chunk at a time: the module never holds it whole.
    return judge_source(name, source, "", false, options);
}
