// The text of the failure report: one line naming the error, the module and the location,
// framed by line ends:
//   CR LF, message, " in ", "module ", ModuleName, " at address ", XXXX ":" XXXX, CR LF
// and the short form of a start-up failure: CR LF, message, CR LF.
#pragma once

#include <string_view>

#include "core/text.h"
#include "failure/error_messages.h"
#include "failure/failure_location.h"

namespace velk {

inline constexpr std::string_view ModuleName = "DRAVOLIN";  // always eight characters
static_assert(ModuleName.size() == 8);

inline constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

Text ReportText(ErrorNumber number, FailureLocation location);

// The report line without the line ends around it, as repeated on the normal screen.
Text ReportLine(ErrorNumber number, FailureLocation location);

Text StartUpFailureText(std::string_view message);

// The report of a std::terminate, which the machine writes on its emergency way out.
Text TerminateReportText();

}  // namespace velk
