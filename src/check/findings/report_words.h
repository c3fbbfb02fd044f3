// The checker's ways of writing numbers and names, shared by judging (whose causes are words) and the reporters.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "check/findings/findings.h"

/// What to do where a low-pass took the tape signal's short pulses away.
constexpr const char* HIGHS_CUT_FIX =
    "clean the tape head, set the tone controls to flat, turn every sound effect off and try another cable";

/// One number through a printf format.
std::string format(const char* f, double a);

/// A byte as "$1F".
std::string hex2(int v);

/// An address as "$0500".
std::string hex4(int v);

/// Seconds as "1.234 s".
std::string seconds_text(double seconds);

/// The size of a fraction as "1.2%".
std::string percent(double fraction);

/// Player speed as a user says it, from its speed against nominal as a fraction (above 0 fast).
std::string player_speed(double fast);

/// A period class as said: "a 7", "an 8".
std::string a_class(int c);

/// A name as read off the tape: each byte that is no printable character shown as '?', 0 bytes left out.
template <typename Bytes>
std::string printable(const Bytes& bytes) {
    std::string name;
    for (unsigned char c : bytes)
        if (c) name += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    return name;
}

/// "loads at 35 of 40 start phases on ROM 1.0, 38 of 40 on ROM 1.1": the ROMs where some failed.
std::string phases_text(const std::vector<phase_tally>& phases);
