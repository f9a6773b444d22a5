#pragma once
// The dat file as the converter sees it: the version keys of section "Version" and the three
// families of macro keys of section "Macros", read into the macro tables of one document and
// stored back into it.
//
//   [Version]  HASEEPROM        number; not 0 means the ExtendedMacro keys are loaded
//              OrvelVersion, FirmwareVersion, Converted   stamped "800" by WriteDatFile
//   [Macros]   Macro(1..40), ShortMacro(1..50), ExtendedMacro(1..15)   one macro line each
//
// The tables are a value: ReadDatFile makes them from the settings document the caller gives (the
// copy, in memory), read in the code page it gives (each program's start passes the system's);
// WriteDatFile stores them back into the document; every other key and section of it is neither
// read nor changed. Nothing of one file's tables reaches another's.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datfile/code_page.h"
#include "datfile/profile_document.h"
#include "datfile/settings_file.h"

namespace dat {

// A table entry: a text (possibly empty), or absent (never assigned; writing it removes the key).
using MacroEntry = std::optional<std::string>;

inline constexpr std::string_view kVersionSection = "Version";
inline constexpr std::string_view kMacrosSection = "Macros";
inline constexpr std::string_view kVersionStamp = "800";

// "Macro(7)", "ShortMacro(12)", "ExtendedMacro(3)".
std::string MacroKey(std::string_view prefix, int n);

// A stored macro line too long to come back whole through ReadSetting. Its key is left in the
// file as it is, never written back cut short.
struct KeptLine {
  std::string key;
  std::string line;  // the stored line, whole
};

// A key that a save changed, as the settings format reads it before and after (nullopt: no key).
struct KeyChange {
  std::string_view section;
  std::string key;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

// The macro tables of one document. Entry n of a table is element n - 1.
struct MacroTables {
  static constexpr std::size_t kMacroCount = 40;
  static constexpr std::size_t kShortMacroCount = 50;
  static constexpr std::size_t kExtendedMacroCount = 15;

  std::array<MacroEntry, kMacroCount> MacroLines;
  std::array<MacroEntry, kShortMacroCount> ShortMacroLines;
  std::array<MacroEntry, kExtendedMacroCount> ExtendedMacroLines;
  std::string HasEepromText;
  // The stored lines too long to come back whole through ReadSetting: neither converted nor
  // written.
  std::vector<KeptLine> kept_lines;

  // One entry of the three tables, in table order (Macro, ShortMacro, ExtendedMacro; 1 upwards).
  struct EntryRef {
    std::string_view key;  // a name that lasts as long as the program
    MacroEntry* entry;
    const KeptLine* kept;  // its stored line, when it was too long
  };
  std::vector<EntryRef> Entries();
};

// The tables of `document`, with HasEepromText. MacroLines and ShortMacroLines always get a text
// (a missing key gives ""), upper-cased in `page`. ExtendedMacroLines gets texts
// when HASEEPROM is not 0; otherwise every extended entry is absent, and the next save removes
// the ExtendedMacro keys.
MacroTables ReadDatFile(const ProfileDocument& document, const CodePage& page);

// Writes "800" into OrvelVersion, FirmwareVersion and Converted (in that order), then every
// entry of `tables` in table order, an absent entry removing its key. `process_pending_events`
// runs once before each macro key (not before the stamps). Keys of kept lines are not written.
// Returns the keys whose value changed, in the order they were written.
std::vector<KeyChange> WriteDatFile(MacroTables& tables, ProfileDocument& document,
                                    const std::function<void()>& process_pending_events);

}  // namespace dat
