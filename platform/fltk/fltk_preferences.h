#pragma once
// FLTK's preferences, read and never written.
//
// FLTK 1.3 reads its options (Fl::option) from the system's and the user's preference files the
// first time any of them is asked for, and writes both files back as it does so (it creates
// /etc/fltk/fltk.org/fltk.prefs and ~/.fltk/fltk.org/fltk.prefs when they are missing); its own
// file chooser writes ~/.fltk/fltk.org/filechooser.prefs each time one is made. The program
// writes no file but the copy, so it reads these files itself, as FLTK would, and hands FLTK
// what they say before FLTK looks for them.

namespace dat::fltk {

// Reads the options: the system's file sets each one (FLTK's default where the file has none),
// the user's file overrides those it names. The file chooser's settings (its preview switch, the
// user's favourite folders) are read from the user's file into memory, where the chooser keeps
// what it changes for the rest of the run. Writes nothing. Call before any window is made.
void ReadFltkPreferences();

}  // namespace dat::fltk
