// Running the built brisktone-check as a user does, for the tests of this folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_cli.h"

/// Runs brisktone-check with args in directory dir; its standard output and error together.
inline cli_result run_checker(const std::vector<std::string>& args, const std::string& dir) {
    std::string command = "cd " + shell_quote(dir) + " && " + shell_quote(BRISKTONE_CHECK_EXE);
    for (const std::string& a : args) command += " " + shell_quote(a);
    return run_shell(command + " </dev/null 2>&1");
}

/// A test of the built checker in a folder of its own, with the ROM images' folder when
/// ORIC_ROMS names one.
class checker_test : public testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        const char* r = std::getenv("ORIC_ROMS");
        roms = r ? r : "";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;   ///< the test's folder
    std::string roms;  ///< ORIC_ROMS, or empty when it is not set
};
