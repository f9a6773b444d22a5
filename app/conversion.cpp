#include "app/conversion.h"

#include <exception>

#include "convert/convert_macro.h"
#include "convert/run_time_error.h"
#include "datfile/number_text.h"
#include "datfile/settings_file.h"

namespace dat {

std::string ConvertedText(const std::filesystem::path& file) {
  return NumberText(ReadSetting(kVersionSection, "Converted", file));
}

bool IsAlreadyConverted(const std::filesystem::path& file) {
  return ConvertedText(file) == kConvertedMark;
}

ConversionResult ConvertToCopy(Declarations& tables, const std::filesystem::path& chosen,
                               const std::filesystem::path& copy_path,
                               const ConversionOptions& options) {
  ConversionResult result;
  std::string bytes;
  IoError read_error;
  if (!ReadWholeFile(chosen, bytes, read_error)) {
    result.error = std::move(read_error);
    return result;
  }

  try {
    SettingsCache copy(copy_path, std::move(bytes));
    if (options.refuse_converted && IsAlreadyConverted(copy_path)) {
      result.already_converted = true;
      return result;
    }
    tables.DatFilePath = copy_path;
    if (SettingsStatus status = tables.ReadDatFile(); !status.ok()) {
      result.error = std::move(status.error);
      return result;
    }

    for (const Declarations::EntryRef& ref : tables.Entries()) {
      MacroEntry& entry = *ref.entry;
      if (ref.kept != nullptr) {
        result.unconverted.push_back({ref.key, ref.kept->line, true});
        continue;
      }
      try {
        std::string converted = ConvertMacro(entry);
        ++result.renumbered;
        // A renumbered line always gains its leading space; "changed" means a code changed.
        if (options.collect_changes && converted.substr(1) != *entry) {
          result.changed.push_back({ref.key, *entry, converted});
        }
        entry = std::move(converted);
      } catch (const RunTimeError&) {
        // The entry keeps its line. Empty and absent entries are normal, not worth a mention.
        if (entry && !entry->empty()) result.unconverted.push_back({ref.key, *entry, false});
      }
    }

    if (SettingsStatus status = tables.WriteDatFile(options.process_pending_events); !status.ok()) {
      result.error = std::move(status.error);
      return result;
    }
    if (options.dry_run) return result;
    if (options.defer_durability) {
      IoError error;
      result.pending = PrepareReplacement(copy_path, copy.working_bytes(), false, error);
      if (!result.pending) result.error = std::move(error);
    } else if (SettingsStatus status = copy.Commit(); !status.ok()) {
      result.error = std::move(status.error);
    }
  } catch (const std::exception&) {
    result.error = IoError{std::make_error_code(std::errc::io_error), "convert", copy_path};
  }
  return result;
}

}  // namespace dat
