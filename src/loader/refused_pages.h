// Pages that no Oric can run the loader in, whatever the programs of the tape.
#pragma once

/// Why the loader cannot run in page (0 to 255) on an Oric with ROM 1.0 or 1.1; nullptr for a usable page.
const char* refused_page_reason(int page);
