/*
 * Plays the far end of a serial line over a pseudo-terminal whose slave is published through a
 * symlink. Reading and writing share the master side: Write drains the program's output while its
 * own bytes are stuck, and what is read gathers in one buffer that WaitForReceived searches from
 * its start. After HangUp the gathered bytes can still be read, but Write with bytes to send
 * throws.
 */
#include "tests/harness/serial_stand_in.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velk::harness {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kSlice{20};

}  // namespace

SerialStandIn::SerialStandIn(const std::string& directory, std::string_view name)
    : pty_(OpenPseudoTerminal(24, 80)), link_path_(directory + "/" + std::string(name)) {
  TerminalSettings raw = ReadTerminalSettings(pty_.slave.Get());
  cfmakeraw(&raw.value);
  WriteTerminalSettings(pty_.slave.Get(), raw);
  if (symlink(pty_.slave_path.c_str(), link_path_.c_str()) != 0) {
    throw std::runtime_error("symlink " + link_path_ + ": " + std::strerror(errno));
  }
}

SerialStandIn::~SerialStandIn() {
  unlink(link_path_.c_str());
}

void SerialStandIn::Write(std::string_view bytes) {
  // One deadline covers the whole call; a partial write does not extend it.
  const auto deadline = Clock::now() + kGenerousLimit;
  while (!bytes.empty()) {
    if (!pty_.master.Valid()) throw std::logic_error("the stand-in has hung up");
    const ssize_t count = write(pty_.master.Get(), bytes.data(), bytes.size());
    if (count > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      throw std::runtime_error(std::string("write to the line: ") + std::strerror(errno));
    }
    if (Clock::now() > deadline) throw std::runtime_error("the program takes no more bytes");
    // The line is full until the program reads; meanwhile take what it sends.
    Received();
    WaitReadable(pty_.master.Get(), kSlice);
  }
}

const std::string& SerialStandIn::Received() {
  if (pty_.master.Valid()) ReadAvailable(pty_.master.Get(), received_);
  return received_;
}

bool SerialStandIn::WaitForReceived(std::string_view expected, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (Received().find(expected) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds{0} || !pty_.master.Valid()) return false;
    // With 50 ms left this waits at most 20, with 7 left at most 7, so the limit is not overrun by
    // a full slice.
    WaitReadable(pty_.master.Get(), std::min(left, kSlice));
  }
}

void SerialStandIn::ClearReceived() {
  // Bytes still queued in the terminal must be read before the clear, or they would turn up later
  // and satisfy a wait meant for newer output.
  Received();
  received_.clear();
}

void SerialStandIn::HangUp() {
  // Nothing is read here first: a test that needs the bytes still waiting calls Received before
  // this.
  pty_.master.Reset();
}

}  // namespace velk::harness
