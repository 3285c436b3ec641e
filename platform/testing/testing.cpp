/*
 * Gives each test a fresh scratch directory as its machine, published through QV_MACHINE, and
 * offers helpers for files and child processes. A child is driven over two pipes: the caller reads
 * its stdout by lines, then either finishes it for the exit code or lets the destructor kill and
 * reap it.
 */
#include "stand/testing.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "stand/machine.h"
#include "stand/script.h"

extern char** environ;

namespace Stand {

void MachineTest::SetUp() {
  namespace fs = std::filesystem;
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-machine-XXXXXX";
  std::string buf = tmpl;
  // mkdtemp fills in the X's in place, so it needs a writable buffer.
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  machine_ = buf;
  setenv("QV_MACHINE", machine_.c_str(), 1);
  ResetAll();
}

void MachineTest::TearDown() {
  for (const std::string& p : TakeUnscriptedPrompts()) ADD_FAILURE() << "unscripted prompt: " << p;
  ResetAll();
  if (!std::getenv("QV_KEEP_MACHINE")) {
    std::error_code ec;
    std::filesystem::remove_all(machine_, ec);
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ChildProcess::ChildProcess(const std::vector<std::string>& args) {
  int in[2], out[2];
  // O_CLOEXEC keeps the original pipe ends out of the child; the dup2 copies at 0 and 1 survive
  // exec. Otherwise the child would hold its own stdin's write end open and never see end of file.
  if (args.empty() || pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held out[1], Line() could not see end of file after the child exits.
  close(in[0]);
  close(out[1]);
  stdin_ = in[1];
  stdout_ = out[0];
}

ChildProcess::~ChildProcess() {
  Kill();
  if (stdin_ >= 0) close(stdin_);
  if (stdout_ >= 0) close(stdout_);
}

std::string ChildProcess::Line() {
  std::string line;
  char c;
  while (stdout_ >= 0 && read(stdout_, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int ChildProcess::Finish() {
  // Closing before waitpid lets a child that reads stdin to its end exit; the other order could
  // block both.
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
  if (pid_ <= 0) return -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace Stand
