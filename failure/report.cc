#include "failure/report.h"

namespace velk {
namespace {

void AppendHex4(Text& text, std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
}

}  // namespace

Text ReportLine(ErrorNumber number, FailureLocation location) {
  Text line;
  line += MessageFor(number);
  line += " in ";
  line += "module ";
  line += ModuleName;
  line += " at address ";
  AppendHex4(line, location.segment);
  line += ':';
  AppendHex4(line, location.offset);
  return line;
}

Text ReportText(ErrorNumber number, FailureLocation location) {
  return "\r\n" + ReportLine(number, location) + "\r\n";
}

Text StartUpFailureText(std::string_view message) {
  Text text = "\r\n";
  text += message;
  text += "\r\n";
  return text;
}

Text TerminateReportText() {
  return ReportText(kInternalError, location::kTerminate);
}

}  // namespace velk
