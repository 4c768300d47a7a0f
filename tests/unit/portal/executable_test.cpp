// The velmora-portal executable: its first line, its client configuration
// file, its exit on SIGTERM and SIGINT, and the data it finds beside an
// installed copy.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

// Starts the real portal binary as a child process and judges it from outside, by its output, HTTP
// answers, files and exit status. PortalProcess owns the child and the read end of a pipe on its
// standard output: the constructor spawns, FirstLine reads the announcement, Stop signals and
// reaps, and the destructor kills what is left. Tests that need a server ask for port 0, so the
// system picks a free port, and take its number from the announced line; FirstLine therefore comes
// before any HTTP call. The child is given this process's environment through environ.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A running velmora-portal; killed and reaped if the test ends early.
class PortalProcess {
 public:
  // On a failed pipe or spawn pid_ is -1 and started() is false, so a test must check started()
  // before it calls FirstLine or Stop.
  explicit PortalProcess(std::vector<std::string> args, const std::string& exe = VELMORA_PORTAL_EXE) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so they are collected only after the program
    // name was inserted, which may move those strings.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copy of the write end. While it stayed open, read would not
    // report the end of the output after the child exits, and FirstLine would wait out its full 60
    // s.
    close(fds[1]);
    out_ = fds[0];
  }
  ~PortalProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The first line on standard output, waiting up to 60 s.
  std::string FirstLine() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      // The short wait brings the loop back to the deadline check five times a second even if the
      // child prints nothing.
      if (poll(&p, 1, 200) <= 0) continue;
      char c;
      // Ends on a read error or when the child has closed its output; what was read so far is
      // returned, which is "" for a child that printed nothing.
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // Sends `sig` and returns the exit status (-1 if it did not exit normally
  // within 60 s).
  int Stop(int sig) {
    kill(pid_, sig);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        // The child is reaped and the system may reuse its number, so the destructor must not
        // signal it. After a timeout pid_ keeps its value and the destructor does the killing.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(PortalExecutableTest, AnnouncesItsAddressServesAndStopsCleanly) {
  for (int sig : {SIGTERM, SIGINT}) {
    // The process id in the name keeps test runs at the same time from sharing the file.
    const fs::path conf = fs::temp_directory_path() / ("vxo-exe-" + std::to_string(getpid()) + ".conf");
    PortalProcess portal({"--port", "0", "--client-config", conf.string()});
    ASSERT_TRUE(portal.started());
    const std::string line = portal.FirstLine();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)/)"))) << line;
    const int port = std::stoi(m[1]);
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30);
    c.set_basic_auth("demo", "demo");
    auto r = c.Get("/api/account/verify_credentials.json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The client configuration names the port actually chosen.
    std::ifstream in(conf);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("G_APIPATH=http://127.0.0.1:" + std::to_string(port) + "/api/\n"), std::string::npos)
        << ss.str();
    fs::remove(conf);
    EXPECT_EQ(portal.Stop(sig), 0) << "signal " << sig;
  }
}

TEST(PortalExecutableTest, RefusesBadOptionsAndMissingData) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--port", "x"}, {"--data", "/nonexistent/seed.json", "--port", "0"}}) {
    PortalProcess portal(args);
    ASSERT_TRUE(portal.started());
    EXPECT_EQ(portal.FirstLine(), "") << "no listening line";
    // Signal 0 delivers nothing, so Stop just waits here and returns the status with which the
    // child ended by itself.
    EXPECT_NE(portal.Stop(0), 0) << args[0];
  }
}

// Installed as PREFIX/bin/velmora-portal, the portal reads its seed and face
// pictures from PREFIX/share/velmora-portal, not from the source tree.
TEST(PortalExecutableTest, InstalledCopyReadsItsDataBesideIt) {
  const fs::path prefix = fs::temp_directory_path() / ("vxo-prefix-" + std::to_string(getpid()));
  const fs::path data = prefix / "share" / "velmora-portal";
  fs::create_directories(prefix / "bin");
  fs::create_directories(data / "fp");
  fs::copy_file(VELMORA_PORTAL_EXE, prefix / "bin" / "velmora-portal");
  std::ifstream sourceSeed(VELMORA_PORTAL_SEED);
  nlohmann::json seed = nlohmann::json::parse(sourceSeed);
  for (auto& user : seed["users"]) {
    // This name exists in the copied seed alone, so finding it in the answer shows which seed was
    // read. The made-up picture bytes below do the same for the face.
    if (user["name"] == "demo") user["screen_name"] = "installed seed";
  }
  // The temporary stream is destroyed at the end of the statement, which writes out and closes the
  // file before the portal starts.
  std::ofstream(data / "seed.json") << seed.dump();
  const std::string face = "GIF89a installed face";
  std::ofstream(data / "fp" / "1.gif", std::ios::binary) << face;

  {
    // The block ends the process before the folder it runs from is removed.
    PortalProcess portal({"--port", "0"}, (prefix / "bin" / "velmora-portal").string());
    ASSERT_TRUE(portal.started());
    const std::string line = portal.FirstLine();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(listening on http://127\.0\.0\.1:(\d+)/)"))) << line;
    httplib::Client c("127.0.0.1", std::stoi(m[1]));
    c.set_read_timeout(30);
    c.set_basic_auth("demo", "demo");
    auto user = c.Get("/api/account/verify_credentials.json");
    ASSERT_TRUE(user);
    EXPECT_EQ(nlohmann::json::parse(user->body).value("screen_name", ""), "installed seed");
    auto picture = c.Get("/qanonline/fp/1.gif");
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->body == face) << "served " << picture->body.size() << " other bytes";
    EXPECT_EQ(portal.Stop(SIGTERM), 0);
  }
  fs::remove_all(prefix);
}

}  // namespace
