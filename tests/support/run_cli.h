// Running the built brisktone executable as a user does.
#pragma once
#include <string>
#include <vector>

/// What one run of the executable gave.
struct cli_result {
    int status;          ///< exit status
    std::string output;  ///< everything it printed on standard output
};

/// The word quoted for the shell.
std::string shell_quote(const std::string& word);
/// Runs a shell command line and collects its standard output and exit status.
cli_result run_shell(const std::string& command);
/// Runs brisktone with args in directory dir (created if missing) and collects its output.
cli_result run_brisktone(const std::vector<std::string>& args, const std::string& dir);

/// Writes tap as dir/in.tap and runs brisktone with options, then in.tap and out.wav, in dir.
cli_result convert_in(const std::string& dir, const std::vector<unsigned char>& tap, std::vector<std::string> options);

/// Reads a whole file; empty when it cannot be read.
std::vector<unsigned char> read_file_bytes(const std::string& path);
/// Writes a whole file.
void write_file_bytes(const std::string& path, const std::vector<unsigned char>& bytes);
/// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir();

/// The command prefix that runs a program as an ordinary user (user and group 65534) when this
/// process is root, for tests of permissions; empty when it is not root; "unavailable" when no tool can.
std::string unprivileged_prefix();
