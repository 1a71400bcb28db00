// A line-port client's bytes, whatever it sends and in whatever pieces, through the read-only
// gate, with the receiver's replies (echoed or not, any prompt) between its lines. Properties:
// no crash; the gate never takes a byte past its line limit; read-only, what goes to the
// receiver is one whole line of printable ASCII no longer than a command can be, ended by CR
// or LF, each of its ';'-parts a query or one of the harmless settings; every line is either
// sent or answered by velkd, never both, and an answer of velkd's ends with a prompt.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "recorder/port_gate.h"
#include "status/scpi_header.h"

namespace {

using velk::recorder::PortGate;

bool PartAllowed(std::string_view part) {
  const std::size_t first = part.find_first_not_of(" \t");
  if (first == std::string_view::npos) return true;
  part.remove_prefix(first);
  const std::string_view header = part.substr(0, part.find_first_of(" \t"));
  if (header.ends_with('?')) return true;
  for (const char* harmless :
       {"*CLS", "SYSTem:COMMunicate:SERial1:FDUPlex", "PTIMe:TCODe:FORMat"}) {
    if (velk::status::ScpiHeaderMatches(header, harmless)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::fuzz::ByteReader input(data, size);
  const std::uint8_t first = input.Byte();
  PortGate gate(/*writes=*/false, /*echo=*/(first & 1) != 0);
  while (!input.Empty()) {
    const std::uint8_t step = input.Byte();
    if (step % 3 != 2) {
      const std::string_view bytes = input.Text(step / 3 + 1);
      const std::size_t taken =
          gate.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
      VELK_FUZZ_CHECK(taken <= bytes.size());
      if (taken < bytes.size()) VELK_FUZZ_CHECK(gate.Full());
      continue;
    }
    const std::optional<PortGate::Step> next = gate.Next();
    if (!next) continue;
    VELK_FUZZ_CHECK(next->to_receiver.empty() != next->to_client.empty());
    if (!next->to_client.empty()) VELK_FUZZ_CHECK(next->to_client.ends_with("> "));
    if (next->to_receiver.empty()) continue;
    const std::string& line = next->to_receiver;
    VELK_FUZZ_CHECK(line.size() <= PortGate::kMaxCommandBytes + 1);
    VELK_FUZZ_CHECK(line.back() == '\r' || line.back() == '\n');
    const std::string_view command(line.data(), line.size() - 1);
    VELK_FUZZ_CHECK(command == next->command);
    std::size_t start = 0;
    while (true) {
      const std::size_t semicolon = command.find(';', start);
      VELK_FUZZ_CHECK(PartAllowed(command.substr(start, semicolon - start)));
      if (semicolon == std::string_view::npos) break;
      start = semicolon + 1;
    }
    for (const char c : command) {
      const auto u = static_cast<unsigned char>(c);
      VELK_FUZZ_CHECK((u >= 0x20 && u < 0x7F) || c == '\t');
    }
    // The receiver's answer: echoed or not, with a clean prompt or an error one.
    gate.Replied({.prompt = (step & 64) != 0 ? "E-113> " : "scpi > ", .echoed = (step & 128) != 0});
  }
  return 0;
}
