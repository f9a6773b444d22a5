#pragma once
// The desktop as the conversion loop sees it. The loop, the pass and the start-up sequence talk to
// windows only through this interface, so one portable application core serves the FLTK (Linux)
// and Win32 (Windows) backends, and the tests drive every path with a scripted fake.
//
// Texts are UTF-8. Paths are native std::filesystem paths.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dat {

// The settings of the open-file dialog, made before it is shown.
struct OpenFileSettings {
  std::string filter;          // "description | pattern": one entry, split at the "|"
  std::string title;
  unsigned flags = 0;          // OFN_* values: 0x1000 file must exist, 0x800 path must exist,
                               // 0x4 hide the read-only check box
  bool cancel_is_error = false;
};

// kOk is for the boxes that only tell something (a failed copy, lines left unconverted).
enum class Buttons { kYesNo, kRetryCancel, kOk };
enum class Answer { kYes, kNo, kRetry, kCancel, kOk };

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Makes the dialog's settings. The file name chosen on an earlier show is kept.
  virtual void SetOpenFileSettings(const OpenFileSettings& settings) = 0;
  // Shows the open-file dialog modally with the settings last made and waits for it to end.
  // Returns the full path of the chosen file, or nullopt when the user cancelled. A dialog that
  // cannot be shown throws RunTimeError.
  virtual std::optional<std::filesystem::path> ShowOpenFileDialog() = 0;

  // An application-modal box with no icon; the first button is the default. An empty caption
  // means the program's title.
  virtual Answer ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) = 0;

  // Shows the please-wait window (centred, loaded afresh if it was unloaded) and has it painted
  // before returning; the caller goes on at once.
  virtual void ShowWait() = 0;
  virtual void UnloadWait() = 0;

  // Delivers every window event waiting at this moment, then returns.
  virtual void ProcessPendingEvents() = 0;

  // Pauses the calling thread; no window events are processed meanwhile.
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace dat
