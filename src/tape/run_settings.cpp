#include "tape/run_settings.h"

int32_t noF16speed = 0;
int32_t longpause = 0;
int32_t multipartbooster = 0;
int32_t userrelocate = 0;
int32_t prognum = 0;

static bool messages_to_stderr = false;

// Looked up at each call: the page points standard output elsewhere between runs.
FILE* console() { return messages_to_stderr ? stderr : stdout; }

void set_console_to_stderr(bool to_stderr) { messages_to_stderr = to_stderr; }

void reset_run_settings() {
    noF16speed = longpause = multipartbooster = userrelocate = prognum = 0;
    messages_to_stderr = false;
}
