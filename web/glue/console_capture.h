// The converter prints on standard output: the page reads what it printed from a file.
#pragma once
#include <functional>
#include <string>

/// Runs f with standard output going to a file, and returns everything f printed.
std::string capture_output(const std::function<void()>& f);
