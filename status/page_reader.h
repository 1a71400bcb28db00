// ReadStatusPage: the receiver's status page as text in, a StatusReport out.
//
// The page's layout is known only from figures (columns approximate), so nothing is read by
// column: the three sections are found by their title lines (a name, a run of dots, a bracketed
// summary), and inside a section each field by its label. The side-by-side parts of a line (the
// mode list beside the reference outputs, the satellite tables beside time and position) are told
// apart by what they hold. A line the reader does not know is passed over; a field is only ever
// taken inside its own section. Any bytes are accepted: CR LF or LF line ends, trailing blanks,
// NULs and bytes past ASCII (which make the fields they fall in unreadable, nothing more).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "status/reply_framer.h"
#include "status/status_report.h"

namespace velk::status {

// A page is about 2 kB; past this the rest is not read (and the page is not complete).
inline constexpr std::size_t kMaxPageBytes = 16 * 1024;
// A line is at most 80 characters; past this the rest of the line is passed over.
inline constexpr std::size_t kMaxPageLineBytes = 256;

// Text after the page's last line end is a line cut short: nothing is read from it but whole
// health items (the page's last line), and a page ending so is not complete unless they are.
// A prompt there ("scpi > ") is no cut: a page may be given with the prompt that followed it.
StatusReport ReadStatusPage(std::string_view page);

// The framed reply to :SYST:STAT? as the page's text: each line with CR LF after it, but for a
// last line that was cut.
std::string PageText(const FramedReply& reply);

}  // namespace velk::status
