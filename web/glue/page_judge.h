// Judging the recording the page's worker holds, as the command line judges a file.
#pragma once
#include <cstddef>
#include <string>

#include "check/findings/findings.h"
#include "check/playing/check_options.h"
#include "page_source.h"

/// Frames read from the worker at a time.
constexpr size_t PAGE_CHUNK_FRAMES = 1 << 15;

/// Judges the recording source holds, named name, under options: its channel chosen as the
/// command line chooses, its format and channels in the findings.
findings judge_page(const std::string& name, page_source& source, const check_options& options);

