// The system's code page where there is no ANSI code page: dat files are Windows-1252.
#include "datfile/code_page.h"

namespace dat {

const CodePage& SystemCodePage() { return Windows1252(); }

}  // namespace dat
