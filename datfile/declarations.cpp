#include "datfile/declarations.h"

#include <algorithm>

#include "datfile/code_page.h"
#include "datfile/number_text.h"

namespace dat {
namespace {

constexpr std::string_view kMacroPrefix = "Macro(";
constexpr std::string_view kShortMacroPrefix = "ShortMacro(";
constexpr std::string_view kExtendedMacroPrefix = "ExtendedMacro(";

}  // namespace

std::string MacroKey(std::string_view prefix, int n) {
  std::string key(prefix);
  key += std::to_string(n);
  key += ')';
  return key;
}

std::vector<MacroTables::EntryRef> MacroTables::Entries() {
  std::vector<EntryRef> refs;
  refs.reserve(kMacroCount + kShortMacroCount + kExtendedMacroCount);
  auto add = [&](std::string_view prefix, auto& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      std::string key = MacroKey(prefix, static_cast<int>(i + 1));
      const auto kept = std::find_if(kept_lines.begin(), kept_lines.end(),
                                     [&](const KeptLine& line) { return line.key == key; });
      refs.push_back({std::move(key), &table[i], kept == kept_lines.end() ? nullptr : &*kept});
    }
  };
  add(kMacroPrefix, MacroLines);
  add(kShortMacroPrefix, ShortMacroLines);
  add(kExtendedMacroPrefix, ExtendedMacroLines);
  return refs;
}

MacroTables ReadDatFile(const ProfileDocument& document) {
  MacroTables tables;
  tables.HasEepromText = NumberText(ReadSetting(kVersionSection, "HASEEPROM", document));

  auto load = [&](std::string_view prefix, auto& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      std::string key = MacroKey(prefix, static_cast<int>(i + 1));
      const std::optional<std::string> whole = document.Get(kMacrosSection, key);
      table[i] = UpperCase(ReadSettingResult(whole), SystemCodePage());
      if (whole && whole->size() > kReadBufferSize - 1) {
        tables.kept_lines.push_back({std::move(key), *whole});
      }
    }
  };
  load(kMacroPrefix, tables.MacroLines);
  load(kShortMacroPrefix, tables.ShortMacroLines);
  if (!NumberTextIsZero(tables.HasEepromText)) load(kExtendedMacroPrefix, tables.ExtendedMacroLines);
  return tables;
}

std::vector<KeyChange> WriteDatFile(MacroTables& tables, ProfileDocument& document,
                                    const std::function<void()>& process_pending_events) {
  std::vector<KeyChange> changes;
  auto write = [&](std::string_view section, std::string key, const MacroEntry& value) {
    ProfileDocument::Change change = WriteSetting(section, key, value, document);
    if (change.before != change.after) {
      changes.push_back({section, std::move(key), std::move(change.before), std::move(change.after)});
    }
  };
  const MacroEntry stamp{std::string(kVersionStamp)};
  write(kVersionSection, "OrvelVersion", stamp);
  write(kVersionSection, "FirmwareVersion", stamp);
  write(kVersionSection, "Converted", stamp);
  for (const MacroTables::EntryRef& ref : tables.Entries()) {
    if (process_pending_events) process_pending_events();
    if (ref.kept == nullptr) write(kMacrosSection, ref.key, *ref.entry);
  }
  return changes;
}

}  // namespace dat
