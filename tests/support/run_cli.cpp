#include "support/run_cli.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

cli_result run_brisktone(const std::vector<std::string>& args, const std::string& dir) {
    std::filesystem::create_directories(dir);
    std::string command = "cd " + shell_quote(dir) + " && " + shell_quote(BRISKTONE_EXE);
    for (const std::string& arg : args) command += " " + shell_quote(arg);
    return run_shell(command + " </dev/null");
}

cli_result convert_in(const std::string& dir, const std::vector<unsigned char>& tap, std::vector<std::string> options) {
    std::filesystem::create_directories(dir);
    write_file_bytes(dir + "/in.tap", tap);
    options.push_back("in.tap");
    options.push_back("out.wav");
    return run_brisktone(options, dir);
}

cli_result run_shell(const std::string& command) {
    cli_result result{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<unsigned char> read_file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brisktone-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

// Permissions do not hold for root: as root the run drops to user and group 65534.
std::string unprivileged_prefix() {
    if (geteuid() != 0) return "";
    if (std::system("command -v setpriv >/dev/null 2>&1") == 0)
        return "setpriv --reuid=65534 --regid=65534 --clear-groups";
    if (std::system("command -v runuser >/dev/null 2>&1") == 0) return "runuser -u nobody --";
    return "unavailable";
}
