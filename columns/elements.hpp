// Element symbols for columns 77-78 of an atom line, right-justified in
// upper case (" C", "CA"), and formal charges for columns 79-80 ("2+").
#pragma once

#include <string_view>

// A symbol as given (mmCIF type_symbol, columns 77-78): false when it is
// not one or two letters.
bool element_of_symbol(std::string_view symbol, char* element);

// Columns 79-80 of an atom line as given, kept where they are a charge
// ("2+", "1-", and the "+2" and "-1" that some files write), else blanks.
void charge_of_columns(std::string_view columns, char* charge);

// A formal charge as CIF writes it (`2`, `+2`, `2+`, `-1`, `1-`), as
// charge_of_number gives it; blanks for 0 and for text that is no charge.
void charge_of_text(std::string_view text, char* charge);

// A formal charge: "2+" for 2, "1-" for -1, blanks for 0 and for charges
// that one digit cannot show.
void charge_of_number(int number, char* charge);
