#include "platform/fltk/fltk_preferences.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Preferences.H>

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace dat::fltk {
namespace {

// FLTK keeps its options in a private table and reads the files only while its "read" flag is
// clear; its file chooser makes its preferences on first use unless it has them already. An
// explicit instantiation may name private members, which gives these functions the three.
unsigned char* OptionTable();
unsigned char* OptionsReadFlag();
Fl_Preferences*& ChooserPreferences();

template <unsigned char (*Table)[Fl::OPTION_LAST], unsigned char* Flag,
          Fl_Preferences** Chooser>
struct FltkPreferenceStorage {
  friend unsigned char* OptionTable() { return *Table; }
  friend unsigned char* OptionsReadFlag() { return Flag; }
  friend Fl_Preferences*& ChooserPreferences() { return *Chooser; }
};
template struct FltkPreferenceStorage<&Fl::options_, &Fl::options_read_,
                                      &Fl_File_Chooser::prefs_>;

struct OptionKey {
  Fl::Fl_Option option;
  const char* key;
  int system_default;
};

// The keys of FLTK 1.3's "options" group and the defaults it uses when the system sets none.
constexpr OptionKey kOptionKeys[] = {
    {Fl::OPTION_ARROW_FOCUS, "ArrowFocus", 0},
    {Fl::OPTION_VISIBLE_FOCUS, "VisibleFocus", 1},
    {Fl::OPTION_DND_TEXT, "DNDText", 1},
    {Fl::OPTION_SHOW_TOOLTIPS, "ShowTooltips", 1},
    {Fl::OPTION_FNFC_USES_GTK, "FNFCUsesGTK", 1},
};
static_assert(std::size(kOptionKeys) == Fl::OPTION_LAST, "every FLTK option has its key");

// The index of the "options" group of a preference file, or -1. Asking FLTK for a group by name
// would add it when it is missing, and mark the file to be written back.
int OptionsGroupIndex(Fl_Preferences& file) {
  for (int i = 0; i < file.groups(); ++i) {
    if (std::strcmp(file.group(i), "options") == 0) return i;
  }
  return -1;
}

// Reads FLTK's options into its table.
void ReadOptions() {
  unsigned char* const options = OptionTable();
  for (const OptionKey& key : kOptionKeys) options[key.option] = key.system_default != 0;
  {
    Fl_Preferences system(Fl_Preferences::SYSTEM, "fltk.org", "fltk");
    if (const int index = OptionsGroupIndex(system); index >= 0) {
      Fl_Preferences group(system, index);
      for (const OptionKey& key : kOptionKeys) {
        int value = key.system_default;
        group.get(key.key, value, key.system_default);
        options[key.option] = value != 0;
      }
    }
  }
  {
    Fl_Preferences user(Fl_Preferences::USER, "fltk.org", "fltk");
    if (const int index = OptionsGroupIndex(user); index >= 0) {
      Fl_Preferences group(user, index);
      for (const OptionKey& key : kOptionKeys) {
        int value = -1;
        group.get(key.key, value, -1);
        if (value >= 0) options[key.option] = value != 0;
      }
    }
  }
  *OptionsReadFlag() = 1;
}

// Gives FLTK's file chooser preferences that live in memory only (a group of the run's own
// preferences, which have no file), holding what the user's file says.
void ReadChooserPreferences() {
  Fl_Preferences*& chooser = ChooserPreferences();
  if (chooser != nullptr) return;
  chooser = new Fl_Preferences(static_cast<Fl_Preferences*>(nullptr), "filechooser");
  Fl_Preferences user(Fl_Preferences::USER, "fltk.org", "filechooser");
  for (int i = 0; i < user.entries(); ++i) {
    const char* const key = user.entry(i);
    char* value = nullptr;
    user.get(key, value, "");
    chooser->set(key, value);
    std::free(value);
  }
}

}  // namespace

void ReadFltkPreferences() {
  ReadOptions();
  ReadChooserPreferences();
}

}  // namespace dat::fltk
