#include "datfile/declarations.h"

#include <algorithm>

#include "datfile/number_text.h"

namespace dat {
namespace {

constexpr std::string_view kMacroPrefix = "Macro(";
constexpr std::string_view kShortMacroPrefix = "ShortMacro(";
constexpr std::string_view kExtendedMacroPrefix = "ExtendedMacro(";

}  // namespace

namespace {

constexpr unsigned char UpperCase1252(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
    return static_cast<unsigned char>(c - 0x20);
  }
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 0x10);
  if (c == 0xFF) return 0x9F;
  return c;
}

constexpr std::array<unsigned char, 256> MakeUpperCaseTable() {
  std::array<unsigned char, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) table[c] = UpperCase1252(static_cast<unsigned char>(c));
  return table;
}
constexpr std::array<unsigned char, 256> kUpperCase = MakeUpperCaseTable();

}  // namespace

std::string UpperCaseWindows1252(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(kUpperCase[static_cast<unsigned char>(ch)]);
  return out;
}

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
      table[i] = UpperCaseWindows1252(ReadSettingResult(whole));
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
    std::optional<std::string> before = document.Get(section, key);
    WriteSetting(section, key, value, document);
    std::optional<std::string> after = document.Get(section, key);
    if (before != after) changes.push_back({section, std::move(key), std::move(before), std::move(after)});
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
