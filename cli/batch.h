#pragma once
// The batch converter's pipeline, all in one place, as what happens to a run of files: workers
// each do a whole file (read, convert, write the copy beside its path), then the run's copies
// are put in place in the order the files were given, and the run is reported, each file once,
// where its outcome is known. Files go through in runs of kFilesAtOnce, so memory does not grow
// with the batch; a run is put in place and reported while the workers prepare the next, so two
// runs are under way at most, and a run is reported once its copies and their names are on the
// disk. One file goes the same way as many. Every decision about a file (its role, who owns its
// copy path, what its copy path gets, how copies are grouped and flushed) is the run model's
// (app/run.h), as for the desktop's pass; this is only how the batch streams and words them.
//
// An interruption (DatconvIo::interrupted) stops the run at its next safe point: a file not yet
// begun fails as interrupted, the copies not yet in place are removed, and the run fails.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/conversion.h"
#include "app/copy_path.h"
#include "cli/datconv.h"

namespace dat {

enum class BatchMode {
  kConvert,  // write each copy
  kDryRun,   // every check and the whole conversion, nothing written
  kCheck,    // compare each existing copy with the copy a conversion makes now, nothing written
};

// What the operands stood for: the run of the files they stand for, and of those the ones to
// convert, in order (indexes into run.files() of its inputs); the copies skipped (a folder's, and those given with their originals),
// the operands that failed already (each reported); and whether a copy there that differs from
// the copy made now is replaced (else it is kept, and the file fails).
struct BatchFiles {
  Run run;
  std::vector<std::uint32_t> files;
  std::size_t skipped = 0;
  std::size_t failures = 0;
  bool replace_differing = false;
};

// Runs the batch and writes its report; returns the exit status (0 when every file was converted,
// or every copy matches; 1 otherwise).
int RunBatch(BatchFiles& batch, BatchMode mode, DatconvIo& io);

}  // namespace dat
