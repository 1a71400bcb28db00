#include "recorder/home_assistant.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace velk::recorder {
namespace {

// A JSON object written key by key. Every text is kept valid JSON: a quote, a backslash and
// the control characters escaped, UTF-8 as it is, and a byte that is not part of UTF-8 (a
// receiver's text can hold any) written as the Latin-1 character it would be.
class JsonObject {
 public:
  JsonObject& Text(std::string_view key, std::string_view value) {
    Key(key);
    Quote(value);
    return *this;
  }
  JsonObject& Number(std::string_view key, std::optional<double> value) {
    Key(key);
    if (!value) {
      out_ += "null";
      return *this;
    }
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, *value).ptr;
    out_.append(text, end);
    return *this;
  }
  JsonObject& Flag(std::string_view key, std::optional<bool> value) {
    Key(key);
    out_ += !value ? "null" : *value ? "true" : "false";
    return *this;
  }
  JsonObject& Null(std::string_view key) {
    Key(key);
    out_ += "null";
    return *this;
  }
  JsonObject& Texts(std::string_view key, const std::vector<std::string_view>& values) {
    Key(key);
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ',';
      Quote(values[i]);
    }
    out_ += ']';
    return *this;
  }
  JsonObject& Object(std::string_view key, const JsonObject& value) {
    Key(key);
    out_ += value.Done();
    return *this;
  }
  std::string Done() const { return out_ + '}'; }

 private:
  void Key(std::string_view key) {
    if (out_.size() > 1) out_ += ',';
    Quote(key);
    out_ += ':';
  }
  void Quote(std::string_view text) {
    out_ += '"';
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      const auto u = static_cast<unsigned char>(c);
      const std::size_t sequence = Utf8Length(text.substr(i));
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += c;
      } else if (u >= 0x80 && sequence > 0) {
        out_.append(text.substr(i, sequence));
        i += sequence;
        continue;
      } else if (u < 0x20 || u >= 0x7f) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
        out_ += escaped;
      } else {
        out_ += c;
      }
      ++i;
    }
    out_ += '"';
  }
  // The length of the UTF-8 sequence `text` starts with, 0 when it starts with none.
  static std::size_t Utf8Length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 0;
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) return 0;
    }
    return length;
  }

  std::string out_ = "{";
};

enum class Component { kSensor, kBinarySensor };

// One entity of the device: a figure of ReceiverFigures under its own name, or one of the
// recorder's own (the state, whether the receiver answers, its last reply). Its value reaches
// Home Assistant as the state message has it, or scaled to the unit people read it in (a time
// interval of 1.2e-8 s shown as 12 ns).
struct Entity {
  Component component;
  std::optional<std::size_t> figure;  // its row in kFigureRows
  std::string_view own_key;           // without a figure: its key in the state message
  std::string_view name;
  std::string_view device_class;  // "" for none
  std::string_view unit;          // "" for none
  double scale = 1;               // from the state message's unit to `unit`
  bool measurement = false;       // state_class measurement: Home Assistant keeps statistics
  bool diagnostic = false;        // entity_category diagnostic

  constexpr std::string_view Key() const { return figure ? kFigureRows[*figure].name : own_key; }
};

consteval Entity Figure(Component component, FigureField field, std::string_view name,
                        std::string_view device_class = "", std::string_view unit = "",
                        double scale = 1) {
  return {component,    FigureIndex(field),
          "",           name,
          device_class, unit,
          scale,        component == Component::kSensor};
}

constexpr auto kEntities = std::to_array<Entity>({
    {Component::kSensor, std::nullopt, "state", "State", "enum"},
    {Component::kBinarySensor, std::nullopt, "answering", "Receiver answering", "connectivity"},
    Figure(Component::kBinarySensor, &ReceiverFigures::outputs_valid, "Outputs valid"),
    Figure(Component::kBinarySensor, &ReceiverFigures::holdover, "Holdover", "problem"),
    Figure(Component::kSensor, &ReceiverFigures::tfom, "TFOM"),
    Figure(Component::kSensor, &ReceiverFigures::ffom, "FFOM"),
    Figure(Component::kSensor, &ReceiverFigures::satellites_tracked, "Satellites tracked"),
    Figure(Component::kSensor, &ReceiverFigures::pps_ti_s, "Time interval", "", "ns", 1e9),
    Figure(Component::kSensor, &ReceiverFigures::efc_percent, "EFC", "", "%"),
    Figure(Component::kSensor, &ReceiverFigures::holdover_duration_s, "Holdover duration",
           "duration", "s"),
    Figure(Component::kSensor, &ReceiverFigures::predicted_uncertainty_s, "Predicted uncertainty",
           "", "\xc2\xb5s", 1e6),
    {Component::kSensor, std::nullopt, "last_reply", "Last reply", "timestamp", "", 1, false, true},
});

// Home Assistant's ids allow letters, digits, '_' and '-'; a receiver's name may hold '.'.
std::string NodeId(std::string_view name) {
  std::string id = "velk_";
  for (char c : name) id += c == '.' ? '_' : c;
  return id;
}

std::string ValueTemplate(const Entity& e) {
  const std::string value = "value_json." + std::string(e.Key());
  // A null renders as "None", which Home Assistant shows as unknown.
  if (e.scale == 1) return "{{ " + value + " }}";
  char scale[32];
  std::snprintf(scale, sizeof scale, "%.0f", e.scale);
  return "{{ none if " + value + " is none else (" + value + " * " + scale + ") | round(3) }}";
}

JsonObject Device(std::string_view name, const std::optional<status::Identity>& identity) {
  JsonObject device;
  device.Texts("identifiers", {NodeId(name)}).Text("name", name);
  if (identity) {
    device.Text("manufacturer", identity->maker)
        .Text("model", identity->model)
        .Text("serial_number", identity->serial)
        .Text("sw_version", identity->firmware);
  }
  return device;
}

JsonObject EntityConfig(std::string_view name, std::string_view key, std::string_view title,
                        std::string_view state_topic,
                        const std::optional<status::Identity>& identity) {
  JsonObject config;
  config.Text("name", title)
      .Text("unique_id", NodeId(name) + "_" + std::string(key))
      .Object("device", Device(name, identity))
      .Text("availability_topic", TopicsFor(name).availability)
      .Text("state_topic", state_topic);
  return config;
}

}  // namespace

HomeAssistantTopics TopicsFor(std::string_view name) {
  const std::string base = "velk/" + std::string(name) + "/";
  return {.availability = base + "availability", .state = base + "state", .event = base + "event"};
}

std::vector<MqttMessage> DiscoveryMessages(std::string_view prefix, std::string_view name,
                                           const std::optional<status::Identity>& identity) {
  const HomeAssistantTopics topics = TopicsFor(name);
  std::vector<MqttMessage> messages;
  for (const Entity& e : kEntities) {
    JsonObject config = EntityConfig(name, e.Key(), e.name, topics.state, identity);
    config.Text("value_template", ValueTemplate(e));
    if (!e.device_class.empty()) config.Text("device_class", e.device_class);
    if (!e.unit.empty()) config.Text("unit_of_measurement", e.unit);
    if (e.measurement) config.Text("state_class", "measurement");
    if (e.diagnostic) config.Text("entity_category", "diagnostic");
    if (e.component == Component::kBinarySensor) {
      // The template renders a JSON true as "True".
      config.Text("payload_on", "True").Text("payload_off", "False");
    }
    if (e.device_class == "enum") {
      std::vector<std::string_view> options;
      for (const ReceiverStateNames& state : kReceiverStates) options.push_back(state.name);
      config.Texts("options", options);
    }
    const std::string_view component =
        e.component == Component::kSensor ? "sensor" : "binary_sensor";
    messages.push_back({.topic = std::string(prefix) + "/" + std::string(component) + "/" +
                                 NodeId(name) + "/" + std::string(e.Key()) + "/config",
                        .payload = config.Done(),
                        .retain = true});
  }
  JsonObject events = EntityConfig(name, "event", "Event", topics.event, identity);
  std::vector<std::string_view> kinds;
  for (const EventKindInfo& kind : kEventKinds) kinds.push_back(kind.name);
  events.Texts("event_types", kinds);
  messages.push_back({.topic = std::string(prefix) + "/event/" + NodeId(name) + "/event/config",
                      .payload = events.Done(),
                      .retain = true});
  return messages;
}

MqttMessage StateMessage(std::string_view name, const Snapshot& s) {
  const bool answering = s.line_up && !s.silent;
  const ReceiverFigures figures = FiguresNow(s);  // the page-borne ones between pages too
  JsonObject state;
  for (const Entity& e : kEntities) {
    if (e.figure) {
      // A figure of a receiver that is not answering is an old one: not shown as present.
      const std::optional<double> value =
          answering ? FigureNumber(figures, *e.figure) : std::nullopt;
      if (e.component == Component::kBinarySensor) {
        state.Flag(e.Key(), value ? std::optional<bool>(*value != 0) : std::nullopt);
      } else {
        state.Number(e.Key(), value);
      }
    } else if (e.own_key == "state") {
      if (answering) {
        state.Text("state", StateName(s.state));
      } else {
        state.Null("state");
      }
    } else if (e.own_key == "answering") {
      state.Flag("answering", answering);
    } else if (e.own_key == "last_reply") {
      if (s.last_reply_utc_ms) {
        state.Text("last_reply", IsoTime(*s.last_reply_utc_ms));
      } else {
        state.Null("last_reply");
      }
    }
  }
  return {.topic = TopicsFor(name).state, .payload = state.Done(), .retain = true};
}

MqttMessage EventMessage(std::string_view name, const Event& event) {
  JsonObject e;
  e.Text("event_type", EventKindName(event.kind))
      .Text("receiver", name)
      .Text("old", event.old_value)
      .Text("new", event.new_value)
      .Text("time", IsoTime(event.utc_ms))
      .Text("text", event.text);
  return {.topic = TopicsFor(name).event, .payload = e.Done(), .retain = false};
}

void HomeAssistantFeed::Published(const Snapshot& snapshot) {
  // An identity once known stays in the device, through a lost line as well.
  if (!discovered_ || (snapshot.identity && snapshot.identity != identity_)) {
    if (snapshot.identity) identity_ = snapshot.identity;
    for (MqttMessage& m : DiscoveryMessages(prefix_, name_, identity_)) link_.Send(std::move(m));
    discovered_ = true;
  }
  link_.Send(StateMessage(name_, snapshot));
}

void HomeAssistantFeed::Told(const Event& event) {
  link_.Send(EventMessage(name_, event));
}

}  // namespace velk::recorder
