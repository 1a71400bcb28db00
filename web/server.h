// The HTTP listener of velkd: read-only pages over cpp-httplib, in threads of its own, so that
// no client can hold up recording.
//
// - GET and HEAD only (HEAD answers as GET without the body); any other method gets 405 before
//   a byte of its body is read. Nothing served can write to the receiver: handlers get a
//   request value and give back a response value, with no way to the line.
// - Exact paths from a route table the caller fills (`/metrics`, `/`, `/api/...`); `/healthz`
//   is always there. Unknown paths get 404.
// - One acceptor thread holds every connection that has no whole request yet (new, slow, or
//   kept alive between requests) and reads their request heads as they come; only a connection
//   with a whole request head goes to the fixed pool of workers (through a bounded queue: past
//   it the acceptor waits, and the kernel's backlog holds or refuses the rest). So an idle,
//   slow or stuck client costs a descriptor, never a worker. Read, write and keep-alive
//   timeouts, a deadline and a size limit for each request (connection.h); an answer with an
//   error status closes its connection.
// - httplib parses and writes HTTP; the socket, the accepting and the threads are this
//   listener's own, so that those limits hold whatever a client does.
// - Every response carries the headers a careful page sends: a content security policy with
//   no inline script and no framing, nosniff, no referrer.
// Start() binds before it returns, so a taken port is an error there; the destructor stops the
// listener and joins its threads.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/listen_address.h"

namespace velk::web {

struct Request {
  std::string method;  // "GET" or "HEAD"
  std::string path;
  std::multimap<std::string, std::string> params;  // the query string, decoded
  std::string accept;                              // the Accept header, "" when absent
};

// The writer of a streamed response (Server-Sent Events): Write sends bytes at once (false once
// the client is gone or a write timed out); Pause waits, false when the listener is stopping.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  virtual bool Write(std::string_view bytes) = 0;
  virtual bool Pause(std::chrono::milliseconds time) = 0;
};

struct Response {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // added to the standard ones
  // When set, the body is written by this on the worker's thread, as it goes, until it returns
  // (the connection is closed after it); `body` is then unused. It holds a worker the whole
  // time: the handler must bound how many such streams it keeps open.
  std::function<void(StreamWriter&)> stream;
};

using Handler = std::function<Response(const Request&)>;

struct ServerLimits {
  int threads = 8;                               // workers: requests answered at once
  int queued_connections = 64;                   // accepted, waiting for a worker
  std::chrono::milliseconds read_timeout{5000};  // each read of a request
  std::chrono::milliseconds write_timeout{5000};
  std::chrono::milliseconds request_time{10000};  // all of a request's reading
  std::size_t request_bytes = 64 * 1024;          // request line and headers together
  std::chrono::milliseconds keep_alive{2000};     // an idle connection is closed after this
  int keep_alive_requests = 100;
};

class Routes {
 public:
  // `path` is matched exactly, without the query string.
  void Get(std::string path, Handler handler) { routes_[std::move(path)] = std::move(handler); }
  const Handler* Find(const std::string& path) const;

 private:
  std::map<std::string, Handler, std::less<>> routes_;
};

class Server {
 public:
  // Binds and starts serving; on failure returns null and says why in *error.
  static std::unique_ptr<Server> Start(const ListenAddress& address, Routes routes,
                                       ServerLimits limits, std::string* error);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const;  // the bound port (the one the system chose for port 0)

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The security headers every response carries, in order (for the tests and the dashboard).
const std::vector<std::pair<std::string, std::string>>& SecurityHeaders();

}  // namespace velk::web
