#include "platform/daemon/linux_line_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>

namespace velk {
namespace {

int PortOf(const LinePort& port) {
  const std::string address = port.Address();
  return std::stoi(address.substr(address.rfind(':') + 1));
}

// A client of the test's own on loopback.
int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

void WaitReadable(int fd) {
  pollfd p{.fd = fd, .events = POLLIN};
  ASSERT_EQ(::poll(&p, 1, 10'000), 1);
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(LinuxLinePort, AClientsBytesBothWaysAndItsGoing) {
  LinePortOpen opened = OpenLinuxLinePort("127.0.0.1", 0, false);
  ASSERT_TRUE(opened.port) << opened.error;
  EXPECT_EQ(opened.port->Accept(), nullptr);  // nobody yet, and no waiting for one
  const int peer = Connect(PortOf(*opened.port));
  WaitReadable(opened.port->WaitHandle());
  std::unique_ptr<PortClient> client = opened.port->Accept();
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->Peer().starts_with("127.0.0.1:")) << client->Peer();

  std::array<std::uint8_t, 64> buffer{};
  EXPECT_EQ(client->Read(buffer).count, 0u);  // nothing said yet: no wait, not gone
  ASSERT_EQ(::write(peer, ":SYST:STAT?\n", 12), 12);
  WaitReadable(client->WaitHandle());
  const LineTransfer got = client->Read(buffer);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(got.count)),
            ":SYST:STAT?\n");
  EXPECT_EQ(client->Write(Bytes("scpi > ")).count, 7u);
  WaitReadable(peer);
  char reply[16] = {};
  EXPECT_EQ(::read(peer, reply, sizeof reply), 7);

  ::close(peer);
  WaitReadable(client->WaitHandle());
  EXPECT_TRUE(client->Read(buffer).gone);
  EXPECT_TRUE(client->Write(Bytes("x")).gone || client->Write(Bytes("x")).gone);
}

TEST(LinuxLinePort, AClientThatReadsNothingFillsItsBuffersAndNothingWaits) {
  LinePortOpen opened = OpenLinuxLinePort("127.0.0.1", 0, false);
  ASSERT_TRUE(opened.port) << opened.error;
  const int peer = Connect(PortOf(*opened.port));
  WaitReadable(opened.port->WaitHandle());
  std::unique_ptr<PortClient> client = opened.port->Accept();
  ASSERT_TRUE(client);
  const std::string chunk(64 * 1024, 'x');
  std::size_t taken = 0;
  for (int i = 0; i < 10'000; ++i) {
    const LineTransfer sent = client->Write(Bytes(chunk));
    ASSERT_FALSE(sent.gone);
    if (sent.count == 0) break;
    taken += sent.count;
  }
  EXPECT_EQ(client->Write(Bytes(chunk)).count, 0u);  // full: refused at once, never waited on
  EXPECT_GT(taken, 0u);
  ::close(peer);
}

TEST(LinuxLinePort, AnAddressItCannotHaveIsALine) {
  LinePortOpen first = OpenLinuxLinePort("127.0.0.1", 0, false);
  ASSERT_TRUE(first.port) << first.error;
  const LinePortOpen taken = OpenLinuxLinePort("127.0.0.1", PortOf(*first.port), false);
  EXPECT_FALSE(taken.port);
  EXPECT_EQ(taken.error, "cannot listen: Address already in use");
  EXPECT_FALSE(OpenLinuxLinePort("localhost", 0, false).port);  // names are never looked up
}

}  // namespace
}  // namespace velk
