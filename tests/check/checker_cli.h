// Running the built brisktone-check as a user does, for the tests of this folder.
#pragma once
#include <string>
#include <vector>

#include "support/run_cli.h"

/// Runs brisktone-check with args in directory dir; its standard output and error together.
inline cli_result run_checker(const std::vector<std::string>& args, const std::string& dir) {
    std::string command = "cd " + shell_quote(dir) + " && " + shell_quote(BRISKTONE_CHECK_EXE);
    for (const std::string& a : args) command += " " + shell_quote(a);
    return run_shell(command + " </dev/null 2>&1");
}
