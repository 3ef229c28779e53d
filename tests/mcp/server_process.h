#pragma once
// The built server as a child process: pipes on its standard streams, an
// optional address-space limit and extra environment, and line reads that
// give up after a bound instead of hanging the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace wren::mcp::testing {

struct ServerStart {
  std::string workspace;
  std::uint64_t memory_limit = 0;  // RLIMIT_AS in bytes; 0 leaves it alone
  std::vector<std::pair<std::string, std::string>> env;
  std::uint64_t stack_limit = 0;  // RLIMIT_STACK in bytes (as `ulimit -s`); 0 leaves it alone
  // RLIMIT_NOFILE; 0 leaves it alone. When set, the server holds only its
  // standard streams: whatever else the test process has open is closed.
  std::uint64_t open_files_limit = 0;
  // The path executed, say a link to the server under another name; empty:
  // the built server.
  std::string program;
};

class ServerProcess {
 public:
  explicit ServerProcess(const ServerStart& start) {
    // A server that ended makes our writes fail instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    int err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
    const std::string exe = start.program.empty() ? std::string(WREN_BINARY_DIR) + "/wrenserve" : start.program;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      for (const auto& [name, value] : start.env) ::setenv(name.c_str(), value.c_str(), 1);
      if (start.memory_limit != 0) {
        const rlimit limit{start.memory_limit, start.memory_limit};
        ::setrlimit(RLIMIT_AS, &limit);
      }
      if (start.stack_limit != 0) {
        const rlimit limit{start.stack_limit, start.stack_limit};
        ::setrlimit(RLIMIT_STACK, &limit);
      }
      if (start.open_files_limit != 0) {
        for (int fd = 3; fd < 4096; ++fd) ::close(fd);
        const rlimit limit{start.open_files_limit, start.open_files_limit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      ::execl(exe.c_str(), exe.c_str(), "--dir", start.workspace.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ::fcntl(err_, F_SETFL, ::fcntl(err_, F_GETFL) | O_NONBLOCK);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  ~ServerProcess() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes the text and a line feed; false when the server stopped reading.
  bool send(const std::string& line) {
    std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Writes `bytes` copies of the character and a line feed, stopping early
  // when the server stops reading; gives the bytes written.
  std::uint64_t send_filler(char c, std::uint64_t bytes) {
    const std::string chunk(std::size_t{1} << 20, c);
    std::uint64_t done = 0;
    while (done < bytes) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), bytes - done));
      const ssize_t n = ::write(in_, chunk.data(), want);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return done;
      done += static_cast<std::uint64_t>(n);
    }
    send("");
    return done;
  }

  // Writes as much of the text as the server takes, giving up once its input
  // pipe has stayed full for `quiet`; gives the bytes written.
  std::uint64_t send_until_full(const std::string& text, std::chrono::milliseconds quiet) {
    const int flags = ::fcntl(in_, F_GETFL);
    ::fcntl(in_, F_SETFL, flags | O_NONBLOCK);
    std::uint64_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) break;
      pollfd p{in_, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(quiet.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (p.revents & POLLOUT) == 0) break;
    }
    ::fcntl(in_, F_SETFL, flags);
    return done;
  }

  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The next response line (without its line feed), or none when the bound
  // passes or the output ends first.
  std::optional<std::string> read_line(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      const std::size_t lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      char chunk[65536];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The processor time all the process's threads have spent so far, in clock
  // ticks (sysconf(_SC_CLK_TCK) a second); 0 when unknown.
  std::uint64_t cpu_ticks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The second field, the command name, is in parentheses and may hold
    // spaces; utime and stime are the 12th and 13th fields after it.
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return 0;
    std::istringstream fields(text.substr(name_end + 1));
    std::string skipped;
    for (int i = 0; i < 11; ++i) fields >> skipped;
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    fields >> user >> system;
    return fields ? user + system : 0;
  }

  // Waits until the process has spent `ticks` more processor time than when
  // called: true then; false once a response line is there to read first, or
  // after `bound` (a survival bound: only a process that never runs meets it).
  bool wait_for_cpu(std::uint64_t ticks, std::chrono::milliseconds bound) {
    const std::uint64_t start = cpu_ticks();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (cpu_ticks() >= start + ticks) return true;
      if (buffer_.find('\n') != std::string::npos) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) return false;
    }
    return false;
  }

  // Everything written on standard error so far.
  std::string errors() {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(err_, chunk, sizeof chunk);
      if (n <= 0) break;
      errors_.append(chunk, static_cast<std::size_t>(n));
    }
    return errors_;
  }

  // The exit status once the process ended within the bound (-1 for a
  // signal), else none.
  std::optional<int> wait_exit(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!status_) {
      int st = 0;
      const pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      errors();  // keep its pipe drained
      ::usleep(20000);
    }
    return status_;
  }

  // The resident set size in kB, from /proc; 0 when unknown.
  std::uint64_t resident_kb() const { return status_kb("VmRSS:"); }
  // The most memory the process has held so far.
  std::uint64_t peak_kb() const { return status_kb("VmHWM:"); }

  std::uint64_t status_kb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key) {
      if (key == field) {
        std::uint64_t kb = 0;
        status >> kb;
        return kb;
      }
      std::string rest;
      std::getline(status, rest);
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string buffer_;
  std::string errors_;
  std::optional<int> status_;
};

}  // namespace wren::mcp::testing
