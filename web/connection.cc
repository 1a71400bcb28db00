#include "web/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace velk::web {

namespace {

using Clock = std::chrono::steady_clock;

void Describe(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  } else {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  }
  ip = text;
}

}  // namespace

Connection::Connection(int fd, int stop_fd, ConnectionLimits limits, std::string received)
    : fd_(fd),
      stop_fd_(stop_fd),
      limits_(limits),
      deadline_(Clock::now() + limits.request_time),
      buffer_(std::move(received)) {}

bool HeadComplete(std::string_view received) {
  return received.find("\r\n\r\n") != std::string_view::npos ||
         received.find("\n\n") != std::string_view::npos;
}

bool Connection::Wait(short events, std::chrono::milliseconds timeout) const {
  pollfd fds[2] = {{.fd = fd_, .events = events, .revents = 0},
                   {.fd = stop_fd_, .events = POLLIN, .revents = 0}};
  const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(0, timeout.count())));
  if (ready <= 0 || fds[1].revents != 0) return false;
  return fds[0].revents != 0;
}

void Connection::StartRequest() {
  deadline_ = Clock::now() + limits_.request_time;
  request_read_ = buffer_.size() - begin_;  // bytes already read belong to this request
  writing_ = false;
}

bool Connection::is_readable() const {
  return begin_ < buffer_.size() || Wait(POLLIN, limits_.read_timeout);
}

bool Connection::is_writable() const {
  return Wait(POLLOUT, limits_.write_timeout);
}

ssize_t Connection::read(char* ptr, size_t size) {
  if (begin_ == buffer_.size()) {
    if (request_read_ >= limits_.request_bytes) return -1;  // too much for one request
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return -1;  // the request took too long
    if (!Wait(POLLIN, std::min(left, limits_.read_timeout))) return -1;
    char chunk[4096];
    const std::size_t room = std::min(sizeof chunk, limits_.request_bytes - request_read_);
    const ssize_t n = ::recv(fd_, chunk, room, 0);
    if (n <= 0) return -1;
    buffer_.assign(chunk, static_cast<std::size_t>(n));
    begin_ = 0;
    request_read_ += buffer_.size();
  }
  writing_ = false;
  const std::size_t n = std::min(size, buffer_.size() - begin_);
  std::memcpy(ptr, buffer_.data() + begin_, n);
  begin_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t Connection::write(const char* ptr, size_t size) {
  if (!writing_) {
    writing_ = true;
    // The status line comes first: "HTTP/1.1 400 Bad Request".
    if (size > 9 && std::memcmp(ptr, "HTTP/1.", 7) == 0 && (ptr[9] == '4' || ptr[9] == '5')) {
      error_answered_ = true;
    }
  }
  std::size_t sent = 0;
  while (sent < size) {
    if (!Wait(POLLOUT, limits_.write_timeout)) return -1;
    const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return -1;
    sent += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(sent);
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) Describe(a, ip, port);
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) Describe(a, ip, port);
}

}  // namespace velk::web
