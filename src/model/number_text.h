// SPDX-License-Identifier: MIT
#pragma once
// Numbers as text, the same in every locale. Every number Granoscope writes
// goes through here or through std::to_chars, and every number it reads
// through fast_float or std::from_chars: none of them looks at a locale.

#include <string>

namespace granoscope {

enum class ExponentLetter { Lower, Upper };

// v as printf's "%.{digits}G" ("%.{digits}g" with Lower) writes it in the C
// locale: `digits` significant digits, no trailing zeros, an exponent of at
// least two digits when one is needed (1E-05, 1.235e+06).
std::string generalNumber(double v, int digits, ExponentLetter letter = ExponentLetter::Upper);

// Qt gives the C library the environment's locale when its application object
// is made, and with it a decimal comma for printf, strtod and the like in
// de_DE, fr_FR or nl_NL, and strerror's reasons in German or French amid our
// English messages. Each program calls this right after: numbers and the
// reasons of the C library are the C locale's again, its characters (file
// names, texts) still the environment's.
void keepCNumbersAndMessages();

} // namespace granoscope
