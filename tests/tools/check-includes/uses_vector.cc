// Uses std::vector without including it: it compiles in its batch only
// after brings_vector.cc.
std::vector<int> used;
