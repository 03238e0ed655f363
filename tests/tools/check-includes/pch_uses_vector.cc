// Uses std::vector without including it: it compiles only with the header
// the batch forces before it.
std::vector<int> pch_used;
