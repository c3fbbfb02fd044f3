// The whole session on the real ROMs: CLOAD"" typed once at power-on, every later program loaded
// only when the machine asks for it, or when a person types CLOAD"" again at Ready in time.
#include <gtest/gtest.h>

#include <cstdlib>

#include "check/session/person_at_keyboard.h"
#include "conversions.h"
#include "oric/full_bench.h"
#include "oric/tap_programs.h"
#include "support/tap_builder.h"

namespace oric {
namespace {

std::vector<uint8_t> rom_image(const char* name) {
    const char* dir = std::getenv("ORIC_ROMS");
    return dir && *dir ? read_rom(std::string(dir) + "/" + name) : std::vector<uint8_t>();
}

TapeAudio audio_of(const std::vector<uint8_t>& wav) {
    TapeAudio audio;
    std::string error;
    EXPECT_TRUE(parse_tape_wav(wav, audio, error)) << error;
    return audio;
}

size_t typed(const FullBenchResult& r) {
    size_t n = 0;
    for (const SessionEvent& e : r.events) n += e.kind == SessionEvent::typed_cload;
    return n;
}

// What each program did, as one line: "typed,asked" or "1,ready" (who asked for it, what came next).
std::string story(const FullBenchResult& r) {
    static const char* const next[] = {"ran", "asked", "ready"};
    std::string text;
    for (const LoadReport& l : r.loads) {
        if (!text.empty()) text += " ";
        text += (l.typed ? std::string("typed") : std::to_string(l.asked_by + 1)) + "," + next[int(l.next)];
    }
    return text;
}

// The game's BASIC part CLOADs the next two parts. ROM 1.0 goes back to Ready after the first of
// them; the person types CLOAD"" again, but after 0.34 s of silence the last part has gone by.
// With -p there are 5 s to type it in; ROM 1.1 goes on with the program.
TEST(Session, MultipartGameOnEachRom) {
    const std::vector<uint8_t> v10 = rom_image("basic10.rom"), v11 = rom_image("basic11b.rom");
    if (v10.empty() || v11.empty()) GTEST_SKIP() << "ORIC_ROMS is not set";
    const std::vector<uint8_t> tap = read_bytes(shared_dir() + "/corpus/OricKong_en.tap");
    if (tap.empty()) GTEST_SKIP() << missing_corpus();
    const std::vector<uint8_t> plain = convert_tap(tap, {}), paused = convert_tap(tap, {"-p"});
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(paused.empty());
    const struct {
        const char* what;
        const std::vector<uint8_t>* rom;
        const std::vector<uint8_t>* wav;
        const char* story;
        size_t typed;
    } table[] = {
        {"ROM 1.0, no option", &v10, &plain, "typed,asked 1,ready", 2},
        {"ROM 1.0, -p", &v10, &paused, "typed,asked 1,ready typed,ready", 2},
        {"ROM 1.1, no option", &v11, &plain, "typed,asked 1,asked 1,ran", 1},
    };
    for (const auto& row : table) {
        FullBenchOptions options;
        options.expected = parse_tap(tap);
        options.retype = retyping_of(person_figures{});
        const FullBenchResult r = run_full_bench(*row.rom, audio_of(*row.wav), options);
        EXPECT_EQ(story(r), row.story) << row.what;
        EXPECT_EQ(typed(r), row.typed) << row.what;
        EXPECT_EQ(r.failure.empty(), r.loads.size() == 3) << row.what << ": " << r.failure;
        for (size_t i = 0; i < r.loads.size(); ++i) EXPECT_EQ(r.loads[i].mismatch, "") << row.what << ", program " << i + 1;
    }
}

// A program that returns to Ready: the person types CLOAD"" again, and the next one loads only
// where the silence gives them the time.
TEST(Session, TypesCloadAgainAtReadyAndLoadsWhereThePauseLeavesTime) {
    const std::vector<uint8_t> v11 = rom_image("basic11b.rom");
    if (v11.empty()) GTEST_SKIP() << "ORIC_ROMS is not set";
    ::tap_program first;
    first.start = 0x0400;
    first.data = {0xEA, 0xEA, 0x60};  // NOP NOP RTS: starts itself and returns to Ready
    first.name = "RET";
    ::tap_program second;
    second.start = 0x5000;
    second.data = varied_bytes(1500, 3);
    second.name = "NEXT";
    second.autorun = 0;
    const std::vector<uint8_t> tap = tap_file({first, second});
    for (const auto& [options, story_told] : {std::pair{std::vector<std::string>{}, "typed,ready"},
                                              std::pair{std::vector<std::string>{"-p"}, "typed,ready typed,ready"}}) {
        const std::vector<uint8_t> wav = convert_tap(tap, options);
        ASSERT_FALSE(wav.empty());
        FullBenchOptions bench;
        bench.expected = parse_tap(tap);
        bench.retype = retyping_of(person_figures{});
        const FullBenchResult r = run_full_bench(v11, audio_of(wav), bench);
        EXPECT_EQ(story(r), story_told) << options.size();
        EXPECT_EQ(typed(r), 2u) << options.size();
        // RETURN goes down on the emulated keyboard when the model says it does, as the stand-in reckons.
        double ready = -1, again = -1;
        for (const SessionEvent& e : r.events) {
            if (e.kind == SessionEvent::ready && ready < 0) ready = e.seconds;
            if (e.kind == SessionEvent::typed_cload && e.seconds > 0) again = e.seconds;
        }
        EXPECT_NEAR(again - ready, seconds_to_return(person_figures{}), 0.001) << options.size();
    }
}

}  // namespace
}  // namespace oric
