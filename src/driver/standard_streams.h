// Standard input, output and error as a run finds them: never closed, and their writes checked.
#pragma once

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the run
/// opens lands on one of them and gets the messages meant for it; false when one cannot be opened.
bool open_closed_standard_streams();
