// velkd's time service read by a real chronyd: the built velkd with --time-service against the
// built receiver simulator on a pseudo-terminal (keeping the real units' time code cadence),
// its samples sent to chronyd's SOCK refclock and written to a shared-memory segment that the
// same chronyd reads. chronyd runs in a folder of the test's own: -x, so that it never touches
// the system clock, no NTP port, its command socket in the folder (chronyc asks it there), its
// sources noselect so that they show the raw offset, and -t so that it ends by itself even if
// the test does not stop it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/harness/exec_child.h"
#include "tests/recorder_e2e/velkd_database.h"

namespace velk::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kShmKeyBase = 0x4E545030;
constexpr auto kMinute = 60s;

template <typename Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(250ms);
  }
  return ready();
}

std::string Chronyd() {
  for (const char* path : {"/usr/sbin/chronyd", "/usr/bin/chronyd", "/sbin/chronyd"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// A child process, its standard error in a file; killed, if it still runs, when this goes.
class Child {
 public:
  Child(std::vector<std::string> arguments, const std::string& log) {
    pid_ = harness::StartLogged(std::move(arguments), log);
    if (pid_ < 0) throw std::runtime_error("cannot run " + log);
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// One line of `chronyc -c sources`.
struct Source {
  std::string name;
  int reach = 0;                  // the register of the last eight polls
  std::optional<long> last_rx_s;  // seconds since the last sample
  double offset_s = 0;            // the last sample: the host's clock less the source's
};

class Chrony {
 public:
  // `shm_unit`: a segment for the SHM refclock, when one is read.
  Chrony(const TempDirectory& folder, std::optional<int> shm_unit) : folder_(folder) {
    std::string conf =
        "refclock SOCK " + folder.PathOf("velkd.sock") + " refid GPS poll 1 noselect\n";
    if (shm_unit)
      conf += "refclock SHM " + std::to_string(*shm_unit) + " refid SHM poll 1 noselect\n";
    conf += "port 0\ncmdport 0\nbindcmdaddress " + folder.PathOf("chronyd.sock") + "\npidfile " +
            folder.PathOf("chronyd.pid") + "\n";
    folder.WriteFile("chrony.conf", conf);
    const passwd* me = getpwuid(geteuid());
    std::vector<std::string> arguments = {Chronyd(),
                                          "-x",
                                          "-d",
                                          "-f",
                                          folder.PathOf("chrony.conf"),
                                          "-t",
                                          "180",
                                          "-u",
                                          me != nullptr ? me->pw_name : "root"};
    if (geteuid() != 0) arguments.push_back("-U");
    process_ = std::make_unique<Child>(arguments, folder.PathOf("chronyd.err"));
    ready_ = WaitUntil([&] { return !Sources().empty(); }, 20s);
  }
  bool Ready() const { return ready_; }

  std::vector<Source> Sources() const {
    const std::string command =
        "chronyc -h " + folder_.PathOf("chronyd.sock") + " -n -c sources 2>/dev/null";
    std::vector<Source> sources;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return sources;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      // mode,state,name,stratum,poll,reach,lastrx,adjusted offset,measured offset,error
      std::vector<std::string> fields;
      std::stringstream stream(line);
      for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
      if (fields.size() < 10) continue;
      Source s{.name = fields[2],
               .reach = static_cast<int>(std::strtol(fields[5].c_str(), nullptr, 8))};
      const long rx = std::strtol(fields[6].c_str(), nullptr, 10);
      if (rx >= 0 && rx < 100000) s.last_rx_s = rx;
      s.offset_s = std::strtod(fields[8].c_str(), nullptr);
      sources.push_back(s);
    }
    pclose(pipe);
    return sources;
  }
  std::optional<Source> SourceNamed(const std::string& name) const {
    for (const Source& s : Sources()) {
      if (s.name == name) return s;
    }
    return std::nullopt;
  }
  std::string Log() const { return ReadWholeFile(folder_.PathOf("chronyd.err")); }

 private:
  const TempDirectory& folder_;
  std::unique_ptr<Child> process_;
  bool ready_ = false;
};

// The segment unit: 2, as an owner would give it, in an IPC namespace of this test's own (its
// process runs only this test), which chronyd and velkd, started after, share; so that neither
// an NTP daemon of the machine nor another run of these tests meets it. Where the namespace
// cannot be made (not root), a unit of this run's own that the daemons do not use.
class ShmUnit {
 public:
  ShmUnit() : unit_(unshare(CLONE_NEWIPC) == 0 ? 2 : 10 + static_cast<int>(getpid() % 80)) {
    Remove();
  }
  ~ShmUnit() { Remove(); }
  int unit() const { return unit_; }

 private:
  void Remove() const {
    const int id = shmget(kShmKeyBase + unit_, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
  int unit_;
};

struct Outputs {
  bool sock;
  bool shm;
};

std::unique_ptr<Child> StartVelkd(const TempDirectory& folder, Outputs outputs,
                                  std::optional<int> shm_unit, std::vector<std::string> extra) {
  std::vector<std::string> arguments = {std::string(VELK_BINARY_DIR) + "/velkd", "--device",
                                        folder.PathOf("COM1"), "--data", folder.Path()};
  arguments.insert(arguments.end(),
                   {"--name", "lab", "--speed", "19200", "--interval", "5", "--page-interval", "30",
                    "--listen", "127.0.0.1:1", "--time-service"});
  if (outputs.sock) {
    arguments.insert(arguments.end(), {"--chrony-sock", folder.PathOf("velkd.sock")});
  }
  if (outputs.shm) arguments.insert(arguments.end(), {"--shm-unit", std::to_string(*shm_unit)});
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return std::make_unique<Child>(arguments, folder.PathOf("velkd.err"));
}

struct OffsetCase {
  const char* name;
  Outputs outputs;
  double host_ahead_s;  // the simulator's --time-offset: the host's clock this far ahead
};

void PrintTo(const OffsetCase& c, std::ostream* out) {
  *out << c.name;
}

class ChronyOffset : public ::testing::TestWithParam<OffsetCase> {};

// Within a minute chronyd has the refclock reachable and its offset within 20 ms of what the
// simulator put in.
TEST_P(ChronyOffset, ChronydReadsTheReceiversTime) {
  const OffsetCase& c = GetParam();
  ASSERT_FALSE(Chronyd().empty()) << "chronyd is not installed (tools/install-deps.sh)";
  TempDirectory folder;
  ShmUnit shm;
  Chrony chrony(folder, shm.unit());
  ASSERT_TRUE(chrony.Ready()) << chrony.Log();
  char offset[32];
  std::snprintf(offset, sizeof offset, "%.3f", c.host_ahead_s);
  ReceiverProcess receiver(folder, {"--time-offset", offset});
  const std::unique_ptr<Child> velkd = StartVelkd(folder, c.outputs, shm.unit(), {});
  std::vector<std::string> names;
  if (c.outputs.sock) names.push_back("GPS");
  if (c.outputs.shm) names.push_back("SHM");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::optional<Source> seen;
    const bool near = WaitUntil(
        [&] {
          seen = chrony.SourceNamed(name);
          return seen && seen->reach != 0 && std::abs(seen->offset_s - c.host_ahead_s) < 0.020;
        },
        kMinute);
    EXPECT_TRUE(near) << (seen ? "reach " + std::to_string(seen->reach) + ", offset " +
                                     std::to_string(seen->offset_s)
                               : std::string("no source"))
                      << "\n"
                      << chrony.Log() << ReadWholeFile(folder.PathOf("velkd.err"));
  }
  // The source that was not asked for gets nothing.
  if (!c.outputs.shm) {
    EXPECT_EQ(chrony.SourceNamed("SHM")->reach, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, ChronyOffset,
                         ::testing::Values(OffsetCase{"Sock", {true, false}, 0},
                                           OffsetCase{
                                               "SockHostHalfASecondFast", {true, false}, 0.5},
                                           OffsetCase{"ShmHostHalfASecondFast", {false, true}, 0.5},
                                           OffsetCase{"BothAtOnce", {true, true}, 0}),
                         [](const ::testing::TestParamInfo<OffsetCase>& param) {
                           return std::string(param.param.name);
                         });

// The antenna goes 15 s into the run, and velkd may serve no holdover: chronyd's samples stop
// (the reach register's newest polls empty, the last sample growing old), and the event says
// why.
TEST(ChronyHoldover, AReceiverPastItsHoldoverAllowanceStopsTheSamples) {
  ASSERT_FALSE(Chronyd().empty()) << "chronyd is not installed (tools/install-deps.sh)";
  TempDirectory folder;
  ShmUnit shm;
  Chrony chrony(folder, shm.unit());
  ASSERT_TRUE(chrony.Ready()) << chrony.Log();
  ReceiverProcess receiver(folder, {"--time-offset", "0", "--antenna-off", "15"});
  const std::unique_ptr<Child> velkd =
      StartVelkd(folder, {true, true}, shm.unit(), {"--time-in-holdover", "0"});
  for (const char* name : {"GPS", "SHM"}) {
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::optional<Source> s = chrony.SourceNamed(name);
          return s && s->reach != 0;
        },
        kMinute))
        << name << "\n"
        << chrony.Log();
  }
  const std::string database = folder.PathOf("lab.sqlite");
  const std::string withheld =
      "SELECT text FROM events WHERE kind = 'time-service' AND new_value = 'withheld'";
  ASSERT_TRUE(WaitUntil([&] { return !Query(database, withheld).empty(); }, kMinute))
      << ReadWholeFile(folder.PathOf("velkd.err"));
  EXPECT_NE(Query(database, withheld).find("holdover"), std::string::npos)
      << Query(database, withheld);
  for (const char* name : {"GPS", "SHM"}) {
    std::optional<Source> seen;
    EXPECT_TRUE(WaitUntil(
        [&] {
          seen = chrony.SourceNamed(name);
          return seen && (seen->reach & 0x3) == 0 && seen->last_rx_s && *seen->last_rx_s >= 6;
        },
        kMinute))
        << name << (seen ? " reach " + std::to_string(seen->reach) : std::string());
  }
}

}  // namespace
}  // namespace velk::e2e
