#include "web/exposition.h"

#include <charconv>
#include <cmath>

namespace velk::web {

namespace {

bool NameChar(char c, bool first, bool colon) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return letter || (colon && c == ':') || (!first && c >= '0' && c <= '9');
}

bool ValidName(std::string_view name, bool colon) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!NameChar(name[i], i == 0, colon)) return false;
  }
  return true;
}

void AppendEscaped(std::string& out, std::string_view text, bool quote) {
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quote) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

void AppendValue(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
  } else {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest exact
    out.append(buffer, result.ptr);
  }
}

std::string_view Strip(std::string_view name, std::string_view suffix) {
  return name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
}

bool FamilyWellNamed(const MetricFamily& family) {
  if (!ValidMetricName(family.name)) return false;
  if (family.type == MetricType::kCounter && !family.name.ends_with("_total")) return false;
  if (family.type == MetricType::kInfo && !family.name.ends_with("_info")) return false;
  return true;
}

bool SampleWellLabelled(const Sample& sample) {
  for (const Label& label : sample.labels) {
    if (!ValidLabelName(label.name)) return false;
  }
  return true;
}

void AppendFamily(std::string& out, const MetricFamily& family, ExpositionFormat format) {
  const bool open = format == ExpositionFormat::kOpenMetrics;
  std::string_view meta_name = family.name;
  std::string_view type = "gauge";
  if (family.type == MetricType::kCounter) {
    type = "counter";
    if (open) meta_name = Strip(family.name, "_total");
  } else if (family.type == MetricType::kInfo && open) {
    type = "info";
    meta_name = Strip(family.name, "_info");
  }
  out += "# HELP ";
  out += meta_name;
  out += ' ';
  AppendEscaped(out, family.help, open);  // 0.0.4 escapes only \ and newline in help
  out += "\n# TYPE ";
  out += meta_name;
  out += ' ';
  out += type;
  out += '\n';
  if (open && !family.unit.empty() && meta_name.ends_with("_" + family.unit)) {
    out += "# UNIT ";
    out += meta_name;
    out += ' ';
    out += family.unit;
    out += '\n';
  }
  for (const Sample& sample : family.samples) {
    if (!SampleWellLabelled(sample)) continue;
    out += family.name;
    if (!sample.labels.empty()) {
      out += '{';
      for (std::size_t i = 0; i < sample.labels.size(); ++i) {
        if (i > 0) out += ',';
        out += sample.labels[i].name;
        out += "=\"";
        AppendEscaped(out, sample.labels[i].value, true);
        out += '"';
      }
      out += '}';
    }
    out += ' ';
    AppendValue(out, sample.value);
    out += '\n';
  }
}

// One media range of an Accept header: "type/subtype;param=value;q=0.5".
struct MediaRange {
  std::string_view type;
  std::string_view version;
  double q = 1;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

MediaRange ParseRange(std::string_view text) {
  MediaRange range;
  std::size_t semicolon = text.find(';');
  range.type = Trim(text.substr(0, semicolon));
  while (semicolon != std::string_view::npos) {
    text.remove_prefix(semicolon + 1);
    semicolon = text.find(';');
    const std::string_view param = Trim(text.substr(0, semicolon));
    const std::size_t equals = param.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(param.substr(0, equals));
    const std::string_view value = Trim(param.substr(equals + 1));
    if (key == "version") {
      range.version = value;
    } else if (key == "q") {
      double q = 0;
      const auto result = std::from_chars(value.data(), value.data() + value.size(), q);
      range.q = result.ec == std::errc() && q >= 0 && q <= 1 ? q : 0;
    }
  }
  return range;
}

}  // namespace

bool ValidMetricName(std::string_view name) {
  return ValidName(name, true);
}

bool ValidLabelName(std::string_view name) {
  return ValidName(name, false) && !name.starts_with("__");
}

ExpositionFormat ChooseFormat(std::string_view accept) {
  double open_q = 0;
  double text_q = 0;
  while (!accept.empty()) {
    const std::size_t comma = accept.find(',');
    const MediaRange range = ParseRange(accept.substr(0, comma));
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    if (range.type == "application/openmetrics-text") {
      if (range.version.empty() || range.version == "1.0.0") open_q = std::max(open_q, range.q);
    } else if (range.type == "text/plain" || range.type == "text/*" || range.type == "*/*") {
      if (range.version.empty() || range.version == "0.0.4") text_q = std::max(text_q, range.q);
    }
  }
  return open_q > 0 && open_q >= text_q ? ExpositionFormat::kOpenMetrics
                                        : ExpositionFormat::kPrometheusText;
}

std::string_view ContentType(ExpositionFormat format) {
  return format == ExpositionFormat::kOpenMetrics
             ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
             : "text/plain; version=0.0.4; charset=utf-8";
}

std::string Expose(std::span<const MetricFamily> families, ExpositionFormat format) {
  std::string out;
  out.reserve(4096);
  for (const MetricFamily& family : families) {
    if (family.samples.empty() || !FamilyWellNamed(family)) continue;
    AppendFamily(out, family, format);
  }
  if (format == ExpositionFormat::kOpenMetrics) out += "# EOF\n";
  return out;
}

}  // namespace velk::web
