#pragma once
// The code pages as Windows knows them: a code page's characters, lead bytes and upper case
// (the Unicode upper case of each character, where the code page has it), read from the system.

#include "datfile/code_page.h"

namespace dat {

// Code page `number` (1252, 1251, 932, ...); an empty table (every byte no character, its own
// upper case) when the system has no such code page.
CodePage CodePageFromSystem(unsigned number);

}  // namespace dat
