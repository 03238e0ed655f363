/*
 * Keeps a fixed array of type codes, each with a replaceable check function, and finds entries by
 * linear search for both the setter and the query.
 */
#include "runner/Code/HandleTables.h"

namespace handle_tables {

struct TableHook {
    uint32_t code;
    HandleTableExistsFn exists;
};
TableHook g_TableHooks[] = {
    {0x04000002, nullptr}, {0x04000004, nullptr}, {0x04000010, nullptr}, {0x08000001, nullptr},
    {0x08000002, nullptr}, {0x08000003, nullptr}, {0x08000004, nullptr}, {0x08000005, nullptr}};

TableHook* HookFor(uint32_t code) {
    for (TableHook& h : g_TableHooks)
        if (h.code == code) return &h;
    return nullptr;
}

}  // namespace handle_tables

void Handle_SetTableHook(uint32_t code, HandleTableExistsFn exists) {
    if (handle_tables::TableHook* h = handle_tables::HookFor(code)) h->exists = exists;
}

bool Handle_TableHookFor(uint32_t code, HandleTableExistsFn* exists) {
    const handle_tables::TableHook* h = handle_tables::HookFor(code);
    // On an unknown code *exists is left unwritten, so callers must test the result before reading
    // it.
    if (h == nullptr) return false;
    *exists = h->exists;
    return true;
}
