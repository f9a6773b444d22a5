#pragma once
// The words of the conversion loop's boxes: the questions and refusals the program has always
// asked and told, and the boxes of files given together (their confirmation and summary), made
// from what became of each file. Paths are shown as a user would write them; files that share a
// folder are named alone, their folder said once.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/conversion.h"
#include "datfile/code_page.h"
#include "datfile/file_io.h"

namespace dat {

inline constexpr std::string_view kCancelQuestion = "Are you sure you want to cancel?";
inline constexpr std::string_view kAlreadyConverted =
    "This dat file has already been converted for use with Version 8.053. Please choose another "
    "file";
inline constexpr std::string_view kAlreadyACopy =
    "This dat file is already a converted copy, made for use with the new firmware: converting it "
    "again would renumber its macro lines a second time. Please choose another file";
inline constexpr std::string_view kAnotherQuestion = "Would you like to convert another .dat file?";
inline constexpr std::string_view kCompleteCaption = "Conversion Complete!";

// "Your orginal dat file will be untouched but a copy will be made, named <copy>. Do you wish to
// continue?", with a sentence before the question when `replaces_existing`.
std::string ConfirmationText(const std::filesystem::path& copy_path, bool replaces_existing = false);
// The box of a file refused (not Refusal::kNone), offering Retry or Cancel.
std::string RefusalText(Refusal refusal, const std::filesystem::path& chosen);
// The one-file confirmation when a copy there differs from the copy made now (Yes replaces it,
// No keeps it, Cancel ends the program).
std::string DifferingConfirmationText(const std::filesystem::path& copy_path);
// The boxes of a copy already up to date, and of one kept because it differs.
std::string UpToDateText(const std::filesystem::path& copy_path);
std::string KeptText(const std::filesystem::path& copy_path);
// The box shown when the copy could not be made.
std::string FailureText(const std::filesystem::path& copy_path, const IoError& error);
// The box that lists macro lines left unconverted (at most ten, then how many more): each as the
// copy holds it, decoded from `page` and cut after 60 characters, and whether it is not the
// file's line; and that they are still in the old firmware's codes.
std::string UnconvertedText(const std::vector<UnconvertedLine>& lines, const CodePage& page);
// The part of that box which lists macro keys whose value read as empty ("Default"), at most ten.
std::string EmptiedText(const std::vector<std::string>& keys, const CodePage& page);

// A file given with others: what became of it, or why it was not taken.
struct GivenFile {
  FileConversion conversion;
  Role role = Role::kInput;
  std::optional<std::string> not_taken;  // why it was set aside before the confirmation
  bool not_a_file = false;               // ... because it names no file
  bool differed = false;  // its copy was there and differed when the confirmation was shown
  bool Taken() const { return role == Role::kInput && !not_taken; }
};
// The confirmation of files given together: the copies to be made (their folder said once when
// all share it), those up to date, every copy there that differs by name (then asking whether to
// replace them), the copies given with their originals, and how many will not be converted and
// why, a word each.
std::string SetConfirmationText(const std::vector<GivenFile>& files);
// The box that sums up files given together, once the copies of those taken were made: what
// needs the user named (every file not converted with its reason, every copy kept or replaced,
// every copy holding macro lines in the old codes with how many), what needs nothing (a copy up
// to date, a copy given with its original, a file given twice) counted in one sentence.
std::string SummaryText(const std::vector<GivenFile>& files);
// The box for a given path that cannot be converted, or nullopt when it names a file (a regular
// file, or a link to one): the file layer's words for it, as when it is read (NamesAFile).
std::optional<std::string> NotAFileText(const std::filesystem::path& path,
                                        platform::FileSystem& system);

// A given file's sentences, as the summary names it: given twice; refused (not Refusal::kNone);
// a failure's words with its path as a user would write it.
std::string GivenTwiceSentence(const std::filesystem::path& chosen);
// ... not converted, as its copy path is that of `owner`, an earlier file given.
std::string CopyPathTakenSentence(const std::filesystem::path& chosen,
                                  const std::filesystem::path& copy_path,
                                  const std::filesystem::path& owner);
std::string RefusalSentence(Refusal refusal, const std::filesystem::path& chosen);
std::string ShownMessage(IoError error);

}  // namespace dat
