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
#include <thread>
#include <vector>

#include <httplib.h>

#include "web/connection.h"
#include "web/worker_pool.h"

namespace velk::web {

namespace {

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

struct Server::Impl {
  // Owns the three descriptors from here.
  Impl(int listen_fd, int stop_read, int stop_write, Routes routes, ServerLimits limits)
      : listen_fd(listen_fd),
        stop_read(stop_read),
        stop_write(stop_write),
        routes(std::move(routes)),
        limits(limits),
        pool(limits.threads > 0 ? limits.threads : 1,
             limits.queued_connections > 0 ? limits.queued_connections : 1) {}
  ~Impl() {
    ::close(listen_fd);
    ::close(stop_read);
    ::close(stop_write);
  }

  const int listen_fd;
  const int stop_read;  // readable once stopping: ends every wait of every thread
  const int stop_write;
  Routes routes;
  const ServerLimits limits;
  Http http;
  int port = 0;
  WorkerPool pool;
  std::thread acceptor;

  // The acceptor also holds the connections that have said nothing yet, so that an idle one
  // costs no worker: a connection goes to the pool once its first bytes are there, and is
  // closed when none come within the keep-alive time (or when too many wait, the oldest).
  void Accept() {
    struct Waiting {
      int fd;
      std::chrono::steady_clock::time_point until;
    };
    std::vector<Waiting> waiting;
    std::vector<pollfd> fds;
    const std::size_t most_waiting = 256;
    for (;;) {
      fds.assign({{.fd = listen_fd, .events = POLLIN, .revents = 0},
                  {.fd = stop_read, .events = POLLIN, .revents = 0}});
      auto now = std::chrono::steady_clock::now();
      int timeout = -1;
      for (const Waiting& w : waiting) {
        fds.push_back({.fd = w.fd, .events = POLLIN, .revents = 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(w.until - now);
        const int ms = static_cast<int>(std::max<long long>(0, left.count()) + 1);
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
      if (fds[1].revents != 0) break;
      now = std::chrono::steady_clock::now();
      std::vector<Waiting> still;
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (fds[i + 2].revents != 0) {
          const int fd = waiting[i].fd;
          pool.Enqueue([this, fd] { Converse(fd); });
        } else if (now >= waiting[i].until) {
          ::close(waiting[i].fd);
        } else {
          still.push_back(waiting[i]);
        }
      }
      waiting.swap(still);
      if (fds[0].revents == 0) continue;
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: wait a moment rather than spin on a socket that stays readable.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          pollfd stop = {.fd = stop_read, .events = POLLIN, .revents = 0};
          ::poll(&stop, 1, 100);
        }
        continue;
      }
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);  // small answers, sent at once
      if (waiting.size() >= most_waiting) {
        ::close(waiting.front().fd);
        waiting.erase(waiting.begin());
      }
      waiting.push_back({.fd = fd, .until = now + limits.keep_alive});
    }
    for (const Waiting& w : waiting) ::close(w.fd);
  }

  // One connection: requests one after the other while it is kept alive.
  void Converse(int raw_fd) {
    const Fd fd(raw_fd);
    serving_fd = fd.get();
    Connection connection(fd.get(), stop_read,
                          {.read_timeout = limits.read_timeout,
                           .write_timeout = limits.write_timeout,
                           .request_time = limits.request_time,
                           .request_bytes = limits.request_bytes});
    const int most = limits.keep_alive_requests > 0 ? limits.keep_alive_requests : 1;
    for (int i = 0; i < most; ++i) {
      if (!connection.AwaitRequest(limits.keep_alive)) return;
      connection.StartRequest();
      bool closed = false;
      if (!http.Serve(connection, i + 1 == most, closed) || closed) return;
      if (connection.ErrorAnswered()) return;
    }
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
  if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error)
      *error = std::string("cannot make the listener's stop pipe: ") + std::strerror(errno);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>(listen_fd, stop[0], stop[1], std::move(routes), limits);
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
