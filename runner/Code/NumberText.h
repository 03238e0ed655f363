// Number to text for the script language's ToString: the shortest decimal
// text that reads back as the same double, laid out in plain or exponent
// notation by the runner's own rule.
#pragma once

// Writes the text of *d into b (size bytes) and returns a pointer to the
// terminating NUL, or null when the buffer is too small. p < 1 asks for the
// shortest round-trip digits, p >= 1 for p correctly rounded significant
// digits (trailing zeros dropped).
char* Double_ToText(char* b, const double* d, int p, int size);

// Lays out the digit string [s, e) whose value is 0.d1d2... x 10^k into b and
// returns the end (the NUL written), or null when it does not fit. Releases
// the digit string in every case; it must come from Double_AllocDigits.
char* Double_LayoutDigits(char* b, char* s, char* e, int k, bool neg, int size);

// True when the exponent bits of *d are all ones (infinity or NaN).
bool Double_IsNonFinite(const double* d);

// The digit strings that Double_LayoutDigits takes and releases.
char* Double_AllocDigits(int n);
void Double_FreeDigits(char* s);
