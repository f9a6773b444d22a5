#pragma once
// The start-up sequence both desktop programs run, on their own windows:
//   Splash is loaded and shown modeless at its fixed place with the focus, and stays while window
//   events are delivered for Timer1's 2000 ms; then Splash is unloaded, the hidden Form1 loaded,
//   and Form1's load handler, the conversion loop, runs. When the loop returns the program ends.
// Files given at start go to the loop, made full paths against the folder the program started in
// (the splash comes first all the same), followed by the files other instances handed over while
// the splash was shown.
// A run-time error that leaves the loop is reported in a box ("Run-time error 'N'") and ends the
// program with status 1. The user cannot close the splash; a program told to quit by the system
// while it is up ends with status 0.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop.h"
#include "datfile/code_page.h"
#include "datfile/file_system.h"

namespace dat {

// The text of the box that reports a run-time error nobody handled.
std::string RunTimeErrorText(int number);

// What the program's arguments ask for when one of them is an option (--help, -h, /?, --version)
// rather than a file: the text to show (the usage, or the program's name and version); nullopt
// when they are all files. "--" ends the options: what follows it is never taken for one.
// `program` is the program's own name ("dat-converter").
std::optional<std::string> OptionText(const std::vector<std::string>& arguments,
                                      std::string_view program);

// The files the arguments name when none asks for an option: every argument but the first "--".
//   {"a.dat", "--", "--help", "--"} -> a.dat, --help, --
std::vector<std::filesystem::path> FileArguments(std::vector<std::filesystem::path> arguments);

// The files made full paths against the working folder (a path that cannot be made full is kept
// as it is).
std::vector<std::filesystem::path> FullPaths(const std::vector<std::filesystem::path>& files);

// Runs the program from start to end with the files it was given (none: the dialog comes first),
// reading their text in `page` (the system's code page) from `system` (the system's file
// system); returns the process's exit status.
int RunProgram(Desktop& desktop, const CodePage& page, platform::FileSystem& system,
               const std::vector<std::filesystem::path>& given_files = {});

}  // namespace dat
