// brisktone-check: tells whether audio files (brisktone's own, or a recording of a player) would load on an Oric.
#include <iostream>
#include <string>
#include <vector>

#include "check/check_command_line.h"
#include "check/check_file.h"
#include "driver/command_line.h"

int main(int argc, char** argv) {
    check_command c = parse_check_command(std::vector<std::string>(argv + 1, argv + argc));
    switch (c.action) {
    case check_command::help: std::cout << CHECK_USAGE; return 0;
    case check_command::version:
        std::cout << "brisktone-check " << std::flush;
        print_version();
        return 0;
    case check_command::refused:
        std::cerr << "brisktone-check: " << c.error << "\n" << CHECK_USAGE;
        return CHECK_UNREADABLE;
    case check_command::check: break;
    }
    int status = CHECK_LOADS;
    for (size_t i = 0; i < c.files.size(); ++i) {
        if (i > 0) std::cout << "\n";
        check_status s = check_file(c.files[i], c.options, std::cout);
        if (s == CHECK_UNREADABLE || status == CHECK_UNREADABLE) status = CHECK_UNREADABLE;
        else if (s == CHECK_FAILS) status = CHECK_FAILS;
    }
    return status;
}
