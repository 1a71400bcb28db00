// C-style escapes, the one notation for bytes in text form: the script's "send" data is decoded
// with it and the received-bytes log is written with it.
//   \a \b \e \f \n \r \t \v \\ \" \' \?   the usual control bytes and literals (\e is ESC)
//   \xH or \xHH                          one byte, one or two hex digits
//   \o, \oo or \ooo                      one byte, one to three octal digits (\0 is NUL)
#pragma once

#include <string>
#include <string_view>

namespace velk::receiver {

// Decodes `text` into `bytes`. False, with `error` telling why, on a malformed escape.
bool DecodeEscapes(std::string_view text, std::string& bytes, std::string& error);

// Printable ASCII stays as it is (backslash doubled); CR, LF and TAB become \r \n \t; every
// other byte becomes \xHH with two hex digits, so the result decodes back to the same bytes.
std::string EncodeEscapes(std::string_view bytes);

}  // namespace velk::receiver
