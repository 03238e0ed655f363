// The program's global allocation operators. Routed through the memory manager
// once it exists; until then this unit is empty and the C++ library's own
// operators are used.
