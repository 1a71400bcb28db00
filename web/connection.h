// One accepted connection as httplib reads and writes it, for one request after another, with
// the limits httplib itself does not keep: for each request, a deadline for all of its reading
// and a cap on the bytes read; a timeout for each read and write; and every wait also ends when
// the listener stops. It starts with the bytes the acceptor has already read (normally the whole
// request head), and what it has read beyond a request stays for the next one. A response with
// an error status is noted, so that the connection is closed after it and nothing that follows
// a malformed request is read as another request.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <httplib.h>

namespace velk::web {

struct ConnectionLimits {
  std::chrono::milliseconds read_timeout{5000};
  std::chrono::milliseconds write_timeout{5000};
  std::chrono::milliseconds request_time{10000};  // the whole request, first byte to last
  std::size_t request_bytes = 64 * 1024;          // request line, headers and body
};

class Connection final : public httplib::Stream {
 public:
  // `fd` stays owned by the caller; `stop_fd` becomes readable when the listener stops;
  // `received` are the bytes already read from the connection.
  Connection(int fd, int stop_fd, ConnectionLimits limits, std::string received);

  // The next request's reading starts now: its deadline and byte count start afresh.
  void StartRequest();
  bool ErrorAnswered() const { return error_answered_; }
  // What has been read and not yet taken: the beginning of the next request, if any.
  std::string Unread() const { return buffer_.substr(begin_); }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // Waits for `events` on the socket for at most `timeout`; false on timeout or stop.
  bool Wait(short events, std::chrono::milliseconds timeout) const;

  const int fd_;
  const int stop_fd_;
  const ConnectionLimits limits_;
  std::chrono::steady_clock::time_point deadline_;
  std::size_t request_read_ = 0;
  bool writing_ = false;  // a response has begun since the last read
  bool error_answered_ = false;
  std::string buffer_;
  std::size_t begin_ = 0;
};

// True once `received` holds a whole request head (ended by an empty line).
bool HeadComplete(std::string_view received);

}  // namespace velk::web
