// Would not compile alone either, but it comes first in its batch with no
// forced header: the build itself compiles it alone, and the check leaves it
// to the build.
std::vector<int> first;
