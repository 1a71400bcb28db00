// The API's shared parts, the snapshot and the page; the history reads are in history.cc.
#include "dashboard/api.h"

#include <string_view>
#include <utility>

#include "analysis/holdover_budget.h"
#include "dashboard/ageing_json.h"
#include "dashboard/json.h"
#include "store/export_text.h"
#include "store/store.h"

namespace velk::dashboard {

// Answers the snapshot and latest-page requests as JSON, and holds what a handler of the class can
// share: the answer and error wrappers and the loan of a store connection. A snapshot request goes
// from the published record straight to text without touching the store. A page request borrows a
// read-only connection, turns the stored bytes into lines and gives the connection back. The one
// state changed here is the list of idle connections; its mutex is not held while a connection is
// opened or read.
web::Response JsonResponse(std::string body, int status) {
  return web::Response{
      .status = status, .content_type = "application/json; charset=utf-8", .body = std::move(body)};
}

web::Response JsonError(int status, std::string_view reason) {
  JsonWriter json;
  json.BeginObject().Key("error").String(reason).EndObject();
  return JsonResponse(json.Take() + "\n", status);
}

std::string BadgeState(const recorder::Snapshot* snapshot) {
  if (snapshot == nullptr) return "unknown";
  if (snapshot->not_recording) return "not recording";  // whatever the receiver does
  if (!snapshot->line_up) return "line lost";
  if (snapshot->silent) return "silent";
  return std::string(recorder::StateName(snapshot->state));
}

DashboardApi::DashboardApi(DashboardSources sources) : sources_(std::move(sources)) {}

// Defined here, where the store's full type is known: the header only declares it, and destroying
// the idle connections needs the whole type.
DashboardApi::~DashboardApi() = default;

web::Response DashboardApi::WithStore(const std::function<web::Response(store::Store&)>& read) {
  std::unique_ptr<store::Store> store;
  {
    // Turns in the order asked, so that a page's request is not passed over by a busy client's.
    std::unique_lock lock(stores_mutex_);
    const std::uint64_t ticket = next_ticket_++;
    read_done_.wait(lock, [&] { return ticket < reads_done_ + kMostReadsAtOnce; });
    if (!idle_stores_.empty()) {
      store = std::move(idle_stores_.back());
      idle_stores_.pop_back();
    }
  }
  // The turn is given back however the read ends, and the connection kept for the next.
  struct Turn {
    DashboardApi& api;
    std::unique_ptr<store::Store>& store;
    ~Turn() {
      {
        std::lock_guard lock(api.stores_mutex_);
        ++api.reads_done_;
        if (store && api.idle_stores_.size() < kIdleStores) {
          api.idle_stores_.push_back(std::move(store));
        }
      }
      api.read_done_.notify_all();
    }
  } turn{*this, store};
  if (!store) {
    store::OpenResult opened = store::Store::Open(sources_.store_path, store::OpenMode::kReadOnly);
    if (!opened.store) return JsonError(503, "the history cannot be read now");
    store = std::move(opened.store);
  }
  return read(*store);
}

std::string DashboardApi::SnapshotJson() const {
  const std::shared_ptr<const recorder::Snapshot> latest =
      sources_.latest ? sources_.latest() : nullptr;
  JsonWriter json;
  json.BeginObject().Key("name").String(sources_.name);
  json.Key("state").String(BadgeState(latest.get()));
  if (sources_.mqtt_connected) json.Key("mqtt_connected").Bool(sources_.mqtt_connected());
  if (!latest) {
    json.Key("utc_ms").Null().EndObject();
    return json.Take();
  }
  const recorder::Snapshot& s = *latest;
  json.Key("utc_ms").Int(s.utc_ms);
  json.Key("receiver_state").String(recorder::StateName(s.state));
  json.Key("line_up").Bool(s.line_up).Key("silent").Bool(s.silent);
  // The last complete reply heard (gpsdo_last_reply_timestamp_seconds): with the line lost or
  // the receiver silent, the figures below are the ones read then, no newer.
  json.Key("last_reply_utc_ms").Optional(s.last_reply_utc_ms);
  json.Key("figures_stale").Bool(!s.line_up || s.silent);
  // Another holds the line (velk through the shared pseudo-terminal, a line-port client): the
  // figures are those its queries gave. Who, and from where.
  json.Key("line_shared").Bool(s.line_shared);
  json.Key("line_holder").String(s.line_holder);
  json.Key("line_holder_from").String(s.line_holder_from);
  // Why nothing is being recorded (the database refuses writes, the disk is full), or null.
  json.Key("not_recording").Optional(s.not_recording);
  json.Key("identity");
  if (s.identity) {
    json.BeginObject()
        .Key("maker")
        .String(s.identity->maker)
        .Key("model")
        .String(s.identity->model)
        .Key("serial")
        .String(s.identity->serial)
        .Key("firmware")
        .String(s.identity->firmware)
        .EndObject();
  } else {
    json.Null();
  }
  // Between pages the page-borne figures are the last page's (page_figures_utc_ms says when).
  const ReceiverFigures figures = recorder::FiguresNow(s);
  ForEachFigure([&](const FigureRow& row, auto member) {
    if (row.view & kSnapshot) json.Key(row.name).Optional(figures.*member);
  });
  // "about 5 h 20 min to ±1 us"
  if (s.figures.holdover_budget_s) {
    json.Key("holdover_budget_text")
        .String(analysis::DescribeBudget(*s.figures.holdover_budget_s, sources_.holdover_limit_s));
  }
  json.Key("health_ok").Optional(s.health_ok);
  json.Key("page_utc_ms").Optional(s.page_utc_ms);
  json.Key("page_figures_utc_ms").Optional(s.page_figures_utc_ms);
  // With --time-service: whether the NTP daemon is given the receiver's time, and the host's
  // clock against it.
  json.Key("time_service");
  if (s.time_service) {
    json.BeginObject()
        .Key("serving")
        .Bool(s.time_service->serving)
        .Key("badge")
        .String(s.time_service->badge)
        .Key("samples")
        .Int(static_cast<std::int64_t>(s.time_service->samples))
        .Key("host_offset_s")
        .Optional(s.time_service->host_offset_seconds)
        .EndObject();
  } else {
    json.Null();
  }
  json.EndObject();
  return json.Take();
}

web::Response DashboardApi::Snapshot(const web::Request&) {
  return JsonResponse(SnapshotJson() + "\n");
}

web::Response DashboardApi::Record(const web::Request&) {
  return WithStore([](store::Store& store) {
    const std::optional<std::int64_t> first = store.OldestSampleTime();
    if (!store.read_error().empty()) return JsonError(503, "the history cannot be read now");
    const std::optional<store::Sample> last = store.LatestSample();
    if (!store.read_error().empty()) return JsonError(503, "the history cannot be read now");
    JsonWriter json;
    json.BeginObject().Key("first_ms").Optional(first);
    json.Key("last_ms").Optional(last ? std::optional(last->time_ms) : std::nullopt);
    return JsonResponse(json.EndObject().Take() + "\n");
  });
}

web::Response DashboardApi::Ageing(const web::Request&) {
  const std::shared_ptr<const recorder::Snapshot> latest =
      sources_.latest ? sources_.latest() : nullptr;
  return JsonResponse(
      AgeingJson(latest ? latest->ageing.get() : nullptr, sources_.efc_hz_per_percent) + "\n");
}

web::Response DashboardApi::Page(const web::Request&) {
  return WithStore([](store::Store& store) {
    const std::optional<store::PageRecord> page = store.LatestPage();
    // Tested before `page`, so that a failed read is answered with 503 and not as an empty
    // history.
    if (!store.read_error().empty()) return JsonError(503, "the history cannot be read now");
    JsonWriter json;
    json.BeginObject();
    if (!page) {
      json.Key("time_ms").Null().Key("complete").Bool(false).Key("lines").BeginArray().EndArray();
      return JsonResponse(json.EndObject().Take() + "\n");
    }
    json.Key("time_ms").Int(page->time_ms).Key("complete").Bool(page->complete);
    // Lines as the receiver ended them (CR LF, or LF alone), its bytes as code page 437.
    json.Key("lines").BeginArray();
    std::string_view rest = page->bytes;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      json.String(store::PageText(line));
      // Without this stop an unended last line would loop for ever: npos + 1 wraps to 0, which
      // removes nothing. Bytes that end in LF leave `rest` empty instead, so no extra blank line
      // is added.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    json.EndArray();
    return JsonResponse(json.EndObject().Take() + "\n");
  });
}

}  // namespace velk::dashboard
