/*
 * Builds a dat text deterministically from a seed: a linear congruential generator supplies the
 * key values and macro tokens, so one seed always yields the same bytes.
 */
#pragma once
// A realistic dat file for benchmarks: about 20 KB of CRLF text with a Version section, a Macros
// section holding all 105 macro keys, and about 400 other keys in ten other sections.

#include <cstdint>
#include <string>

namespace dat::bench {

inline std::string RealisticDat(std::uint32_t seed = 1) {
  std::uint32_t state = seed;
  auto next = [&state] {
    // The unsigned 32-bit arithmetic wraps modulo 2^32; the shift drops the 8 low bits, which vary
    // least randomly, and leaves 24-bit values.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  auto macro_line = [&] {
    std::string line;
    // Each line holds 3 to 14 tokens: a pick of 0 gives NONE, 1 gives STORED, and 2 to 9 give a
    // number from 80 to 349, so about 80% of the tokens are numbers.
    const int tokens = 3 + static_cast<int>(next() % 12);
    for (int i = 0; i < tokens; ++i) {
      if (i > 0) line += ' ';
      const auto pick = next() % 10;
      if (pick == 0) {
        line += "NONE";
      } else if (pick == 1) {
        line += "STORED";
      } else {
        line += std::to_string(80 + next() % 270);
      }
    }
    return line;
  };

  std::string text = "; Orvel data file\r\n[Version]\r\nOrvelVersion=7.20\r\nFirmwareVersion=720\r\n"
                     "Converted=0\r\nHASEEPROM=1\r\n\r\n";
  const char* sections[] = {"General", "Inputs", "Outputs", "Timers", "Counters",
                            "Alarms",  "Zones",  "Users",   "Network", "Display"};
  int section_index = 0;
  for (const char* section : sections) {
    text += "[" + std::string(section) + "]\r\n";
    for (int n = 1; n <= 40; ++n) {
      text += std::string(section) + "Item(" + std::to_string(n) + ")=" +
              std::to_string(next() % 100000) + " Item " + std::to_string(n) + " of " + section +
              " zone " + std::to_string(next() % 64) + "\r\n";
    }
    text += "\r\n";
    // The Macros section follows the fifth section, Counters, so it sits in the middle of the
    // file; its 40 + 50 + 15 keys are the 105 macro keys.
    if (++section_index == 5) {
      text += "[Macros]\r\n";
      for (int n = 1; n <= 40; ++n) text += "Macro(" + std::to_string(n) + ")=" + macro_line() + "\r\n";
      for (int n = 1; n <= 50; ++n) {
        text += "ShortMacro(" + std::to_string(n) + ")=" + macro_line() + "\r\n";
      }
      for (int n = 1; n <= 15; ++n) {
        text += "ExtendedMacro(" + std::to_string(n) + ")=" + macro_line() + "\r\n";
      }
      text += "\r\n";
    }
  }
  return text;
}

}  // namespace dat::bench
