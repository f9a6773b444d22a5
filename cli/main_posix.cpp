// datconv on Linux: the batch converter's entry point. It asks the system to tell it of an
// interruption (Ctrl-C, a hang-up, a termination request) instead of dying with copies half made,
// ignores SIGPIPE and SIGXFSZ so that a closed report pipe or a file-size limit fails the write
// that meets it, and writes the report with write(2), so that it knows why a write failed.

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "cli/datconv.h"
#include "cli/report_failure.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnSignal(int) { interrupted = 1; }

// Standard output, written with write(2) and remembering why a write failed, however the stream
// chose to write (a large piece goes out at once, past any buffer).
class ReportBuffer : public std::streambuf {
 public:
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += static_cast<char>(c);
    return pending_.size() >= 65536 && sync() != 0 ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    return pending_.size() >= 65536 && sync() != 0 ? 0 : n;
  }
  int sync() override {
    std::string_view rest = pending_;
    while (!rest.empty() && error_ == 0) {
      const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) error_ = errno;
      if (written > 0) rest.remove_prefix(static_cast<std::size_t>(written));
    }
    pending_.clear();
    return error_ == 0 ? 0 : -1;
  }

 private:
  std::string pending_;
  int error_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);  // first: it gives the standard streams new buffers
  const bool terminal = isatty(fileno(stderr)) != 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  ReportBuffer report;
  std::streambuf* const standard_output = std::cout.rdbuf(&report);
#if defined(__GLIBC__)
  // Each file takes and frees the same few buffers of its size; keep the freed memory for the
  // next file instead of handing it back to the system and asking for it again every time.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 4 << 20);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = dat::RunDatconv(
      args, {std::cout, std::cerr, terminal, [] { return interrupted != 0; }, dat::SystemCodePage(),
             dat::platform::System()});
  std::cout.flush();
  const bool reported = static_cast<bool>(std::cout);
  std::cout.rdbuf(standard_output);  // the report buffer ends with main
  std::cout.clear();
  return dat::StatusAfterReport(status, reported, report.error(), std::cerr);
}
