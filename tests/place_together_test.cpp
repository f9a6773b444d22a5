// Copies written beside their paths, put in place as a group: an interruption between two copies
// leaves the copies placed before it whole and the rest unwritten, with nothing else behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "datfile/code_page.h"
#include "datfile/file_system.h"
#include "test_support.h"

namespace dat {
namespace {

using test::Listing;
using test::ReadBytes;
using test::TempDir;

TEST(PlaceTogether, AnInterruptionLeavesTheCopiesBeforeItWholeAndNoOthers) {
  const std::string original = ReadBytes(std::filesystem::path(DAT_EXAMPLES) / "riverside.dat");
  const std::string expected =
      ReadBytes(std::filesystem::path(DAT_EXAMPLES) / "expected" / "riverside_converted.dat");
  const std::vector<std::string> names = {"a", "b", "c"};
  struct Case {
    const char* name;
    Flush flush;
    int asks_before_stop;  // the run is told interrupted from this ask on (one before the copies,
                           // then one before each copy); -1: never
    std::size_t placed;
  };
  const Case cases[] = {
      {"never interrupted, flushed together", Flush::kTogether, -1, 3},
      {"never interrupted, each flushed", Flush::kEach, -1, 3},
      {"interrupted before any copy", Flush::kTogether, 0, 0},
      {"interrupted after the first copy", Flush::kTogether, 2, 1},
      {"interrupted after the second copy", Flush::kEach, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    std::vector<std::filesystem::path> given;
    for (const std::string& name : names) {
      test::WriteBytes(dir / (name + ".dat"), original);
      given.push_back(dir / (name + ".dat"));
    }
    const dat::Run run(given, platform::System());
    std::vector<FileConversion> files(names.size());
    std::vector<std::optional<Replacement>> copies(names.size());
    std::vector<CopyToPlace> placing;
    for (std::size_t i = 0; i < names.size(); ++i) {
      files[i].chosen = given[i];
      files[i].copy = dir / (names[i] + "_converted.dat");
      copies[i] = PrepareCopy(files[i], {run, false, c.flush, Windows1252(), platform::System()},
                              Preparing::kWrite);
      ASSERT_TRUE(copies[i].has_value());
      placing.push_back({files[i], copies[i]});
    }
    int asks = 0;
    PlaceTogether(placing, c.flush, platform::System(),
                  [&] { return c.asks_before_stop >= 0 && asks++ >= c.asks_before_stop; });

    std::string listing;
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(copies[i].has_value(), i < c.placed) << names[i];  // a failed copy goes
      listing += names[i] + ".dat\n";
      if (i < c.placed) {
        EXPECT_FALSE(files[i].error.has_value()) << names[i];
        EXPECT_EQ(ReadBytes(files[i].copy), expected) << names[i];
        listing += names[i] + "_converted.dat\n";
      } else {
        ASSERT_TRUE(files[i].error.has_value()) << names[i];
        EXPECT_EQ(files[i].error->code, MakeError(RunError::kInterrupted)) << names[i];
        EXPECT_EQ(files[i].error->path, files[i].copy) << names[i];
      }
    }
    EXPECT_EQ(Listing(dir.path()), listing);  // no other copy, no temporary left
  }
}

}  // namespace
}  // namespace dat
