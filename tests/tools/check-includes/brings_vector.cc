// Brings the header the next file of its batch leans on.
#include <vector>

std::vector<int> brought;
