#include "platform/daemon/linux_line_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velk {
namespace {

std::string AddressText(const sockaddr_storage& storage) {
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    // Built in steps: g++ 12's -O2 takes "[" + std::string for an overlapping copy (-Wrestrict).
    std::string address = "[";
    address += text;
    address += "]:";
    address += std::to_string(ntohs(a->sin6_port));
    return address;
  }
  const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
  ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
}

class LinuxPortClient final : public PortClient {
 public:
  LinuxPortClient(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}
  ~LinuxPortClient() override { ::close(fd_); }
  LinuxPortClient(const LinuxPortClient&) = delete;
  LinuxPortClient& operator=(const LinuxPortClient&) = delete;

  LineTransfer Read(std::span<std::uint8_t> into) override {
    const ssize_t got = ::recv(fd_, into.data(), into.size(), MSG_DONTWAIT);
    if (got > 0) return {.count = static_cast<std::size_t>(got)};
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return {};
    return {.gone = true};  // closed (0) or failed (ECONNRESET, ETIMEDOUT)
  }
  LineTransfer Write(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return {};
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return {.count = static_cast<std::size_t>(sent)};
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {};
    return {.gone = true};
  }
  std::string Peer() const override { return peer_; }
  int WaitHandle() const override { return fd_; }

 private:
  const int fd_;
  const std::string peer_;
};

class LinuxLinePort final : public LinePort {
 public:
  LinuxLinePort(int fd, std::string address) : fd_(fd), address_(std::move(address)) {}
  ~LinuxLinePort() override { ::close(fd_); }
  LinuxLinePort(const LinuxLinePort&) = delete;
  LinuxLinePort& operator=(const LinuxLinePort&) = delete;

  std::unique_ptr<PortClient> Accept() override {
    while (true) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const int fd =
          ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // A connection that failed before it was taken is no client; look for the next.
        if (errno == ECONNABORTED || errno == EINTR) continue;
        return nullptr;  // none waits (EAGAIN), or no descriptor left for it (EMFILE)
      }
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &yes, sizeof yes);
      return std::make_unique<LinuxPortClient>(fd, AddressText(peer));
    }
  }
  std::string Address() const override { return address_; }
  int WaitHandle() const override { return fd_; }

 private:
  const int fd_;
  const std::string address_;
};

}  // namespace

LinePortOpen OpenLinuxLinePort(const std::string& host, int port, bool ipv6) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  bool numeric = false;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<std::uint16_t>(port));
    numeric = ::inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) == 1;
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<std::uint16_t>(port));
    numeric = ::inet_pton(AF_INET, host.c_str(), &a->sin_addr) == 1;
    length = sizeof *a;
  }
  if (!numeric) return {.error = host + " is not a numeric address"};
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {.error = std::string("no socket: ") + std::strerror(errno)};
  // As the dashboard's listener: SO_REUSEADDR so that a restart binds over TIME_WAIT, never
  // SO_REUSEPORT (a second velkd would take a share of the clients).
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 8) != 0) {
    const int saved = errno;
    ::close(fd);
    return {.error = std::string("cannot listen: ") + std::strerror(saved)};
  }
  length = sizeof storage;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  return {.port = std::make_unique<LinuxLinePort>(fd, AddressText(storage))};
}

}  // namespace velk
