#include "status/replies.h"

namespace velk::status {

Reading<std::int64_t> ReadInteger(std::string_view) {
  return Reading<std::int64_t>::Bad("todo");
}
Reading<double> ReadReal(std::string_view) {
  return Reading<double>::Bad("todo");
}
Reading<bool> ReadFlag(std::string_view) {
  return Reading<bool>::Bad("todo");
}
Reading<ValueFlag> ReadValueFlag(std::string_view) {
  return Reading<ValueFlag>::Bad("todo");
}
Reading<Identity> ReadIdentity(std::string_view) {
  return Reading<Identity>::Bad("todo");
}
Reading<SystemError> ReadSystemError(std::string_view) {
  return Reading<SystemError>::Bad("todo");
}
Reading<TimeCode> ReadTimeCode(std::string_view) {
  return Reading<TimeCode>::Bad("todo");
}
unsigned TimeCodeChecksum(std::string_view characters) {
  unsigned sum = 0;
  for (char c : characters) sum += static_cast<unsigned char>(c);
  return sum % 256;
}

}  // namespace velk::status
