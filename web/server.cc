#include "web/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "web/connection.h"
#include "web/worker_pool.h"

namespace velk::web {

namespace {

using Clock = std::chrono::steady_clock;

// No inline script or style, nothing from elsewhere, no framing, no forms: the dashboard's
// scripts and styles are files served from here.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

Response Text(int status, std::string body) {
  return {.status = status, .content_type = "text/plain; charset=utf-8", .body = std::move(body)};
}

// httplib's request parsing and response writing, driven one request at a time on a
// Connection of ours.
class Http final : public httplib::Server {
 public:
  bool Serve(httplib::Stream& stream, bool last, bool& closed) {
    return process_request(stream, last, closed, nullptr);
  }
  // httplib takes a server without a listening socket of its own for one shutting down, and
  // then cuts a streamed response short at once: it is told of ours (never used, never closed
  // by it). The streams' own end comes from the stop pipe.
  void UseListeningSocket(int fd) { svr_sock_ = fd; }
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A listening socket on `address`, or -1 with errno set.
int Listen(const ListenAddress& address, int* port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<std::uint16_t>(address.port));
    if (inet_pton(AF_INET6, address.host.c_str(), &a->sin6_addr) != 1) return -1;
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<std::uint16_t>(address.port));
    if (inet_pton(AF_INET, address.host.c_str(), &a->sin_addr) != 1) return -1;
    length = sizeof *a;
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // SO_REUSEADDR only, so that a restart binds at once over connections in TIME_WAIT; never
  // SO_REUSEPORT, which would let a second listener bind the same port and take a share of the
  // connections.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 64) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  length = sizeof storage;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  *port = ntohs(address.ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                             : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

// The connection a worker thread is serving now, for the streams it answers with: httplib
// gives a handler the request, not the socket.
thread_local int serving_fd = -1;

// A stream's writes go out as chunks at once; its pauses end when the listener stops or the
// client hangs up (so that a place is not held by a client that went away quietly).
class ChunkWriter final : public StreamWriter {
 public:
  ChunkWriter(httplib::DataSink& sink, int stop_fd, int client_fd)
      : sink_(sink), stop_fd_(stop_fd), client_fd_(client_fd) {}
  bool Write(std::string_view bytes) override {
    return sink_.is_writable() && sink_.write(bytes.data(), bytes.size());
  }
  bool Pause(std::chrono::milliseconds time) override {
    pollfd fds[2] = {{.fd = stop_fd_, .events = POLLIN, .revents = 0},
                     {.fd = client_fd_, .events = POLLRDHUP, .revents = 0}};
    return ::poll(fds, 2, static_cast<int>(time.count())) == 0;
  }

 private:
  httplib::DataSink& sink_;
  const int stop_fd_;
  const int client_fd_;
};

}  // namespace

const std::vector<std::pair<std::string, std::string>>& SecurityHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy", kContentSecurityPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Cache-Control", "no-store"},
  };
  return headers;
}

const Handler* Routes::Find(const std::string& path) const {
  const auto it = routes_.find(path);
  return it == routes_.end() ? nullptr : &it->second;
}

namespace {

// A connection between requests, held by the acceptor: what it has sent of its next request
// so far, until when it may take, and how many requests it has had answered.
struct Waiting {
  int fd = -1;
  std::string head;
  Clock::time_point until;     // closed then, unless more has come
  Clock::time_point deadline;  // for the whole head, from its first byte
  int served = 0;
};

}  // namespace

struct Server::Impl {
  // Owns the five descriptors from here.
  Impl(int listen, int stop_r, int stop_w, int wake_r, int wake_w, Routes table,
       ServerLimits server_limits)
      : listen_fd(listen),
        stop_read(stop_r),
        stop_write(stop_w),
        wake_read(wake_r),
        wake_write(wake_w),
        routes(std::move(table)),
        limits(server_limits),
        pool(server_limits.threads > 0 ? server_limits.threads : 1,
             server_limits.queued_connections > 0 ? server_limits.queued_connections : 1) {}
  ~Impl() {
    for (const Waiting& w : returned) ::close(w.fd);
    ::close(listen_fd);
    ::close(stop_read);
    ::close(stop_write);
    ::close(wake_read);
    ::close(wake_write);
  }

  const int listen_fd;
  const int stop_read;  // readable once stopping: ends every wait of every thread
  const int stop_write;
  const int wake_read;  // readable when a worker has given a connection back
  const int wake_write;
  Routes routes;
  const ServerLimits limits;
  Http http;
  int port = 0;
  std::mutex returned_mutex;
  std::vector<Waiting> returned;  // kept-alive connections on their way back to the acceptor
  WorkerPool pool;
  std::thread acceptor;

  // The acceptor holds every connection that has no whole request to be answered: new ones,
  // ones whose request head is still coming, and kept-alive ones between requests. It reads
  // their bytes as they come and hands a connection to a worker only once its request head is
  // all there, so that a client that is idle, slow or stuck half-way costs no worker. A
  // connection that sends nothing within the keep-alive time, pauses longer than the read
  // timeout or takes longer than the request time over its head, or sends more than the request
  // size is closed (and when too many wait, the oldest first).
  void Accept() {
    std::vector<Waiting> waiting;
    std::vector<pollfd> fds;
    const std::size_t most_waiting = 512;
    for (;;) {
      fds.assign({{.fd = listen_fd, .events = POLLIN, .revents = 0},
                  {.fd = stop_read, .events = POLLIN, .revents = 0},
                  {.fd = wake_read, .events = POLLIN, .revents = 0}});
      auto now = Clock::now();
      int timeout = -1;
      for (const Waiting& w : waiting) {
        fds.push_back({.fd = w.fd, .events = POLLIN, .revents = 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(w.until - now);
        const int ms = static_cast<int>(std::max<long long>(0, left.count()) + 1);
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
      if (fds[1].revents != 0) break;
      now = Clock::now();
      std::vector<Waiting> still;
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        Waiting& w = waiting[i];
        if (fds[i + 3].revents != 0 && !Receive(w, now)) {
          ::close(w.fd);
        } else if (HeadComplete(w.head)) {
          pool.Enqueue([this, w = std::move(w)]() mutable { Converse(std::move(w)); });
        } else if (now >= w.until) {
          ::close(w.fd);
        } else {
          still.push_back(std::move(w));
        }
      }
      waiting.swap(still);
      if (fds[2].revents != 0) TakeReturned(waiting, now);
      if (fds[0].revents != 0) AcceptOne(waiting, now);
      while (waiting.size() > most_waiting) {
        ::close(waiting.front().fd);
        waiting.erase(waiting.begin());
      }
    }
    for (const Waiting& w : waiting) ::close(w.fd);
  }

  // Reads what has come; false when the client closed or sent more than a request may hold.
  bool Receive(Waiting& w, Clock::time_point now) {
    char chunk[4096];
    const ssize_t n = ::recv(w.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (n <= 0) return false;
    if (w.head.empty()) w.deadline = now + limits.request_time;  // the request's time starts
    w.until = std::min(w.deadline, now + limits.read_timeout);
    w.head.append(chunk, static_cast<std::size_t>(n));
    return w.head.size() <= limits.request_bytes || HeadComplete(w.head);
  }

  void AcceptOne(std::vector<Waiting>& waiting, Clock::time_point now) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: wait a moment rather than spin on a socket that stays readable.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        pollfd stop = {.fd = stop_read, .events = POLLIN, .revents = 0};
        ::poll(&stop, 1, 100);
      }
      return;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);  // small answers, sent at once
    waiting.push_back(
        {.fd = fd, .head = {}, .until = now + limits.keep_alive, .deadline = {}, .served = 0});
  }

  // Connections a worker has answered and kept alive come back here to wait for their next
  // request.
  void TakeReturned(std::vector<Waiting>& waiting, Clock::time_point now) {
    char drain[64];
    while (::read(wake_read, drain, sizeof drain) > 0) {
    }
    std::lock_guard lock(returned_mutex);
    for (Waiting& w : returned) {
      w.deadline = now + limits.request_time;
      w.until = w.head.empty() ? now + limits.keep_alive
                               : std::min(w.deadline, now + limits.read_timeout);
      waiting.push_back(std::move(w));
    }
    returned.clear();
  }

  // One connection's requests, answered one after the other while whole ones are there; then
  // it goes back to the acceptor, or is closed.
  void Converse(Waiting w) {
    serving_fd = w.fd;
    Connection connection(w.fd, stop_read,
                          {.read_timeout = limits.read_timeout,
                           .write_timeout = limits.write_timeout,
                           .request_time = limits.request_time,
                           .request_bytes = limits.request_bytes},
                          std::move(w.head));
    const int most = limits.keep_alive_requests > 0 ? limits.keep_alive_requests : 1;
    for (;;) {
      connection.StartRequest();
      bool closed = false;
      const bool answered = http.Serve(connection, w.served + 1 >= most, closed);
      ++w.served;
      if (!answered || closed || connection.ErrorAnswered() || w.served >= most) break;
      w.head = connection.Unread();
      if (HeadComplete(w.head)) continue;  // pipelined: the next request is already here
      {
        std::lock_guard lock(returned_mutex);
        returned.push_back(std::move(w));
      }
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = ::write(wake_write, &byte, 1);
      return;
    }
    ::close(w.fd);
  }

  // Every request is answered here, before httplib reads a body or matches a route of its own.
  httplib::Server::HandlerResponse Answer(const httplib::Request& req, httplib::Response& res) {
    Response answer;
    if (req.method != "GET" && req.method != "HEAD") {
      answer = Text(405, "only GET and HEAD are served here\n");
      answer.headers.emplace_back("Allow", "GET, HEAD");
    } else if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      answer = Text(400, "a GET takes no body\n");
    } else if (req.path == "/healthz") {
      answer = Text(200, "ok\n");
    } else if (const Handler* handler = routes.Find(req.path)) {
      try {
        Request request{.method = req.method,
                        .path = req.path,
                        .params = {req.params.begin(), req.params.end()},
                        .accept = req.get_header_value("Accept")};
        answer = (*handler)(request);
      } catch (...) {
        answer = Text(500, "internal error\n");
      }
    } else {
      answer = Text(404, "not found\n");
    }
    res.status = answer.status;
    for (auto& [name, value] : answer.headers) {
      res.headers.erase(name);  // a handler's header replaces a standard one of the same name
      res.set_header(name, value);
    }
    // An error answer closes the connection (a body left unread must not be taken for the
    // next request): say so to the client.
    if (answer.status >= 400 || answer.stream) res.set_header("Connection", "close");
    if (answer.stream) {
      const int stop = stop_read;
      const int client = serving_fd;
      res.set_chunked_content_provider(
          answer.content_type,
          [stream = std::move(answer.stream), stop, client](std::size_t, httplib::DataSink& sink) {
            ChunkWriter writer(sink, stop, client);
            try {
              stream(writer);
            } catch (...) {
              // the stream ends; the connection with it
            }
            sink.done();
            return true;
          });
    } else {
      res.set_content(std::move(answer.body), answer.content_type);
    }
    return httplib::Server::HandlerResponse::Handled;
  }
};

std::unique_ptr<Server> Server::Start(const ListenAddress& address, Routes routes,
                                      ServerLimits limits, std::string* error) {
  int port = 0;
  const int listen_fd = Listen(address, &port);
  if (listen_fd < 0) {
    if (error) {
      *error = "cannot listen on " + ToString(address) + ": " + std::strerror(errno);
    }
    return nullptr;
  }
  int stop[2];
  int wake[2];
  if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = std::string("cannot make the listener's pipes: ") + std::strerror(errno);
    ::close(listen_fd);
    return nullptr;
  }
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = std::string("cannot make the listener's pipes: ") + std::strerror(errno);
    ::close(listen_fd);
    ::close(stop[0]);
    ::close(stop[1]);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>(listen_fd, stop[0], stop[1], wake[0], wake[1],
                                     std::move(routes), limits);
  impl->port = port;
  httplib::Headers standard;
  for (const auto& [name, value] : SecurityHeaders()) standard.emplace(name, value);
  impl->http.set_default_headers(standard);
  impl->http.set_payload_max_length(limits.request_bytes);
  impl->http.UseListeningSocket(listen_fd);
  Impl* self = impl.get();
  impl->http.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
    return self->Answer(req, res);
  });
  // The answers httplib gives itself (a malformed request line or headers, a URI too long).
  impl->http.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) res.set_content("bad request\n", "text/plain; charset=utf-8");
        res.set_header("Connection", "close");  // and it is closed
        return httplib::Server::HandlerResponse::Handled;
      }));
  impl->acceptor = std::thread([self] { self->Accept(); });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(impl_->stop_write, &byte, 1);
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  impl_->pool.Shutdown();
}

int Server::port() const {
  return impl_->port;
}

}  // namespace velk::web
