/*
 * Reads the macro keys of a settings document into MacroTables and writes them back into it.
 * KeyNames builds every key name once, in table order. Entries, ReadDatFile and WriteDatFile each
 * walk the three tables in that same order, and each picks its name by a running count, so their
 * order of calls must match the one in KeyNames. A stored line too long for ReadSetting is
 * recorded as a kept line on reading, and its key is skipped on writing.
 */
#include "datfile/declarations.h"

#include <algorithm>
#include <utility>

#include "datfile/code_page.h"
#include "datfile/number_text.h"

namespace dat {

// The prefix already holds the opening parenthesis: "ShortMacro(" and 12 give "ShortMacro(12)".
std::string MacroKey(std::string_view prefix, int n) {
  std::string key(prefix);
  key += std::to_string(n);
  key += ')';
  return key;
}

namespace {

constexpr std::string_view kMacroPrefix = "Macro(";
constexpr std::string_view kShortMacroPrefix = "ShortMacro(";
constexpr std::string_view kExtendedMacroPrefix = "ExtendedMacro(";

// 40 + 50 + 15 = 105 names, one per table entry.
constexpr std::size_t kEntryCount =
    MacroTables::kMacroCount + MacroTables::kShortMacroCount + MacroTables::kExtendedMacroCount;

// Every macro key's name, in table order, made once.
const std::array<std::string, kEntryCount>& KeyNames() {
  // A function-local static is built on the first call, and its names last as long as the program,
  // so the string_view key of an EntryRef stays valid.
  static const std::array<std::string, kEntryCount> names = [] {
    std::array<std::string, kEntryCount> made;
    std::size_t at = 0;
    auto add = [&](std::string_view prefix, std::size_t count) {
      for (std::size_t n = 1; n <= count; ++n) made[at++] = MacroKey(prefix, static_cast<int>(n));
    };
    add(kMacroPrefix, MacroTables::kMacroCount);
    add(kShortMacroPrefix, MacroTables::kShortMacroCount);
    add(kExtendedMacroPrefix, MacroTables::kExtendedMacroCount);
    return made;
  }();
  return names;
}

}  // namespace

std::vector<MacroTables::EntryRef> MacroTables::Entries() {
  std::vector<EntryRef> refs;
  refs.reserve(kEntryCount);
  const std::array<std::string, kEntryCount>& names = KeyNames();
  auto add = [&](auto& table) {
    for (MacroEntry& entry : table) {
      // One ref is pushed per entry, so refs.size() is this entry's index across all three tables.
      const std::string& key = names[refs.size()];
      const auto kept = std::find_if(kept_lines.begin(), kept_lines.end(),
                                     [&](const KeptLine& line) { return line.key == key; });
      refs.push_back({key, &entry, kept == kept_lines.end() ? nullptr : &*kept});
    }
  };
  add(MacroLines);
  add(ShortMacroLines);
  add(ExtendedMacroLines);
  return refs;
}

MacroTables ReadDatFile(const ProfileDocument& document, const CodePage& page) {
  MacroTables tables;
  tables.HasEepromText = NumberText(ReadSetting(kVersionSection, "HASEEPROM", document));
  std::size_t at = 0;
  const std::array<std::string, kEntryCount>& names = KeyNames();
  auto load = [&](auto& table, bool wanted) {
    for (MacroEntry& entry : table) {
      // The index advances even when a table is not wanted, so that the names of later entries
      // stay aligned.
      const std::string& key = names[at++];
      if (!wanted) continue;
      std::optional<std::string> whole = document.Get(kMacrosSection, key);
      // The whole line is recorded under its key, so that WriteDatFile leaves that key as stored.
      if (whole && whole->size() > kReadBufferSize - 1) tables.kept_lines.push_back({key, *whole});
      entry = UpperCase(ReadSettingResult(std::move(whole)), page);
    }
  };
  load(tables.MacroLines, true);
  load(tables.ShortMacroLines, true);
  // HasEepromText is read first so that its zero test can decide this. Entries that are not loaded
  // stay nullopt.
  load(tables.ExtendedMacroLines, !NumberTextIsZero(tables.HasEepromText));
  return tables;
}

std::vector<KeyChange> WriteDatFile(MacroTables& tables, ProfileDocument& document,
                                    const std::function<void()>& process_pending_events) {
  std::vector<KeyChange> changes;
  changes.reserve(3 + kEntryCount);  // the stamps and the macro keys
  auto write = [&](std::string_view section, std::string_view key, const MacroEntry& value) {
    ProfileDocument::Change change = WriteSetting(section, key, value, document);
    // Only keys whose value actually changed are reported.
    if (change.before != change.after) {
      changes.push_back({section, std::string(key), std::move(change.before), std::move(change.after)});
    }
  };
  const MacroEntry stamp{std::string(kVersionStamp)};
  write(kVersionSection, "OrvelVersion", stamp);
  write(kVersionSection, "FirmwareVersion", stamp);
  write(kVersionSection, "Converted", stamp);
  for (const MacroTables::EntryRef& ref : tables.Entries()) {
    // The callback runs for every entry, including a kept one that is not written.
    if (process_pending_events) process_pending_events();
    if (ref.kept == nullptr) write(kMacrosSection, ref.key, *ref.entry);
  }
  return changes;
}

}  // namespace dat
