// Settings: the five values of VELK.SET, written once by ReadSettings at start-up and read-only
// afterwards.
#pragma once

#include "core/text.h"

namespace velk {

struct Settings {
  Text PortText;            // serial port number as written, e.g. 1
  Text BaudText;            // line speed as written, e.g. 9600
  float UpdateSeconds = 0;  // seconds between polls; at least 3, at least 5 for "Z3815A"
  float SpareValue = 0;     // read and converted, never used
  Text ModelText;           // receiver model as written
  bool operator==(const Settings&) const = default;
};

}  // namespace velk
