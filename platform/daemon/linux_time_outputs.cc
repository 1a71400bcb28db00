#include "platform/daemon/linux_time_outputs.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/tty/unique_fd.h"

namespace velk {
namespace {

static_assert(sizeof(ChronySockSample) == sizeof(timeval) + 24,
              "chrony's sock_sample: timeval, double, four ints");
static_assert(offsetof(ShmTime, count) == 4 && offsetof(ShmTime, clock_sec) == sizeof(time_t),
              "the NTP shared-memory layout");
static_assert(offsetof(ShmTime, dummy) + sizeof(ShmTime::dummy) <= sizeof(ShmTime));

constexpr std::int64_t kSecondNs = 1'000'000'000;

struct Split {
  time_t seconds;
  std::int64_t nanoseconds;  // 0 to 999999999
};

Split SplitNs(std::int64_t ns) {
  std::int64_t seconds = ns / kSecondNs;
  std::int64_t rest = ns % kSecondNs;
  if (rest < 0) {
    rest += kSecondNs;
    --seconds;
  }
  return Split{static_cast<time_t>(seconds), rest};
}

std::string ErrnoText(int error) {
  return std::strerror(error);
}

class ChronySocket final : public TimeOutput {
 public:
  ChronySocket(UniqueFd fd, sockaddr_un address, std::string path)
      : fd_(std::move(fd)), address_(address), path_(std::move(path)) {}
  ChronySocket(const ChronySocket&) = delete;
  ChronySocket& operator=(const ChronySocket&) = delete;

  TimeDelivery Deliver(const TimeSample& sample) override {
    const ChronySockSample datagram = ChronySampleOf(sample);
    const ssize_t sent =
        ::sendto(fd_.Get(), &datagram, sizeof datagram, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
    if (sent == static_cast<ssize_t>(sizeof datagram)) return {true, {}};
    const int error = sent < 0 ? errno : EMSGSIZE;
    switch (error) {
      case ENOENT:
        return {false, "no socket at " + path_ + " (chronyd not started, or no refclock SOCK " +
                           path_ + " line)"};
      case ECONNREFUSED:
        return {false, "nobody reads " + path_ + " (chronyd stopped)"};
      case EAGAIN:
        return {false, "chronyd is behind in reading " + path_ + ": sample dropped"};
      default:
        return {false, path_ + ": " + ErrnoText(error)};
    }
  }
  std::string Describe() const override { return "chrony socket " + path_; }

 private:
  UniqueFd fd_;
  sockaddr_un address_;
  std::string path_;
};

class SharedMemory final : public TimeOutput {
 public:
  SharedMemory(ShmTime* segment, int unit) : segment_(segment), unit_(unit) {}
  ~SharedMemory() override {
    // No sample of ours may be taken after we are gone.
    std::atomic_ref<int>(segment_->valid).store(0);
    ::shmdt(segment_);
  }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  TimeDelivery Deliver(const TimeSample& sample) override {
    const Split clock = SplitNs(sample.true_utc_ns);
    const Split receive = SplitNs(sample.receive_utc_ns);
    std::atomic_ref<int> valid(segment_->valid);
    std::atomic_ref<int> count(segment_->count);
    valid.store(0);
    count.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    segment_->mode = 1;
    segment_->clock_sec = clock.seconds;
    segment_->clock_usec = static_cast<int>(clock.nanoseconds / 1000);
    segment_->clock_nsec = static_cast<unsigned>(clock.nanoseconds);
    segment_->receive_sec = receive.seconds;
    segment_->receive_usec = static_cast<int>(receive.nanoseconds / 1000);
    segment_->receive_nsec = static_cast<unsigned>(receive.nanoseconds);
    segment_->leap = static_cast<int>(sample.leap);
    segment_->precision = kShmPrecision;
    segment_->nsamples = 3;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    count.fetch_add(1);
    valid.store(1);
    return {true, {}};
  }
  std::string Describe() const override { return "shared memory unit " + std::to_string(unit_); }

 private:
  ShmTime* segment_;
  int unit_;
};

std::string KeyText(int unit) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(kShmKeyBase + unit));
  return text;
}

}  // namespace

ChronySockSample ChronySampleOf(const TimeSample& sample) {
  const Split at = SplitNs(sample.receive_utc_ns);
  ChronySockSample datagram;
  std::memset(&datagram, 0, sizeof datagram);
  datagram.tv.tv_sec = at.seconds;
  datagram.tv.tv_usec = static_cast<suseconds_t>(at.nanoseconds / 1000);
  // The offset against the time the timeval says (microseconds), so that nothing is lost to
  // the cut.
  const std::int64_t stamped_ns = sample.receive_utc_ns - at.nanoseconds % 1000;
  datagram.offset = static_cast<double>(sample.true_utc_ns - stamped_ns) * 1e-9;
  datagram.pulse = 0;
  datagram.leap = static_cast<int>(sample.leap);
  datagram.magic = kChronySockMagic;
  return datagram;
}

TimeOutputOpen LinuxTimeOutputs::OpenChronySocket(const std::string& path) {
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    return {nullptr,
            "socket path " + path + " is empty or longer than " +
                std::to_string(sizeof address.sun_path - 1) + " bytes",
            {}};
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) return {nullptr, "cannot make a socket: " + ErrnoText(errno), {}};
  return {std::make_unique<ChronySocket>(std::move(fd), address, path), {}, {}};
}

TimeOutputOpen LinuxTimeOutputs::OpenSharedMemory(int unit) {
  if (unit < 0 || unit > kMaxShmUnit) {
    return {nullptr, "shared memory unit " + std::to_string(unit) + " is not 0-255", {}};
  }
  const key_t key = static_cast<key_t>(kShmKeyBase + unit);
  const int id = ::shmget(key, sizeof(ShmTime), IPC_CREAT | 0600);
  if (id < 0) {
    const int error = errno;
    const std::string what =
        "shared memory unit " + std::to_string(unit) + " (key " + KeyText(unit) + "): ";
    if (error == EACCES) {
      return {nullptr,
              what +
                  "made by another user and closed to this one (start velkd before the NTP "
                  "daemon, or remove it with ipcrm -M " +
                  KeyText(unit) + ")",
              {}};
    }
    if (error == EINVAL) {
      return {
          nullptr,
          what + "a segment of another size is there (ipcrm -M " + KeyText(unit) + " removes it)",
          {}};
    }
    return {nullptr, what + ErrnoText(error), {}};
  }
  void* at = ::shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    return {nullptr, "shared memory unit " + std::to_string(unit) + ": " + ErrnoText(errno), {}};
  }
  std::string warning;
  shmid_ds status;
  if (::shmctl(id, IPC_STAT, &status) == 0 && (status.shm_perm.mode & 0022) != 0) {
    warning = "shared memory unit " + std::to_string(unit) + " (key " + KeyText(unit) +
              ") was made writable by other users: any of them can set this host's time "
              "through it (remove it with ipcrm -M " +
              KeyText(unit) + " and start velkd before the NTP daemon)";
  }
  auto* segment = static_cast<ShmTime*>(at);
  std::atomic_ref<int>(segment->valid).store(0);
  segment->mode = 1;
  return {std::make_unique<SharedMemory>(segment, unit), {}, std::move(warning)};
}

}  // namespace velk
