#include "runner/Support/DsSecure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/MachineGuid.h"
#include "runner/Code/Console.h"
#include "runner/Support/Digest.h"
#include "runner/Platform/MemoryManager.h"

DsSecureKeySetting g_DsSecureKeySetting = kDsSecureKeySettingDefault;

namespace ds_secure {

std::string s_testGuid;
bool s_testGuidSet = false;
bool s_unsupportedLogged = false;

bool ParseNumber(const char*& p, long* out) {
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    const long v = std::strtol(p, &end, 0);
    if (end == p) return false;
    p = end;
    while (*p == ' ' || *p == '\t') ++p;
    *out = v;
    return true;
}

}  // namespace ds_secure

bool DsSecure_SetKeySettingText(const char* text) {
    using ds_secure::ParseNumber;
    if (text == nullptr) return false;
    const char* p = text;
    long pick = 0, even = 0, odd = 0;
    if (!ParseNumber(p, &pick) || *p++ != ',' || !ParseNumber(p, &even) || *p++ != ',' || !ParseNumber(p, &odd) ||
        *p != '\0')
        return false;
    if (pick < 0 || pick > 0xFFFF || even < 0 || even > 255 || odd < 0 || odd > 255) return false;
    g_DsSecureKeySetting = {int32_t(pick), uint8_t(even), uint8_t(odd)};
    return true;
}

void OS_SetMachineGuidForTest(const char* guid) {
    ds_secure::s_testGuidSet = guid != nullptr;
    ds_secure::s_testGuid = guid != nullptr ? guid : "";
}

char* OS_GetMachineGuid() {
    using namespace ds_secure;
    if (s_testGuidSet) return Mem_StrDup(s_testGuid.c_str());
    std::string guid;
    if (win32::ReadMachineGuid(&guid)) return Mem_StrDup(guid.c_str());
    if (!s_unsupportedLogged) {
        s_unsupportedLogged = true;
        g_DebugConsole->Output("No machine id found: secure map files are not bound to this machine\n");
    }
    return Mem_StrDup("NOT SUPPORTED");
}

char* DsSecure_MachineKeyFor(const char* guidText) {
    const std::string guid = guidText != nullptr ? guidText : "";
    const DsSecureKeySetting& s = g_DsSecureKeySetting;
    // The character at the pick index chooses the splice position; the
    // character there, masked by the position's parity, gives the code.
    size_t position = 0;
    int32_t code = 0;
    if (!guid.empty()) {
        const unsigned char picker = static_cast<unsigned char>(guid[size_t(s.pickIndex) % guid.size()]);
        position = picker % guid.size();
        const unsigned char at = static_cast<unsigned char>(guid[position]);
        code = (at ^ ((position & 1) == 0 ? s.maskEven : s.maskOdd)) % 1000;
    }
    char codeText[8];
    std::snprintf(codeText, sizeof codeText, "%03d", code);
    std::string spliced = guid.substr(0, position);
    spliced += codeText;
    spliced += guid.substr(position);

    SHA1Context a, b;
    SHA1Reset(&a);
    SHA1Input(&a, spliced.c_str(), spliced.size() + 1);
    SHA1Reset(&b);
    SHA1Input(&b, codeText, std::strlen(codeText) + 1);
    if (SHA1Result(&a) == 0 || SHA1Result(&b) == 0) return nullptr;
    auto* key = static_cast<char*>(VN_ALLOC(kDsSecureKeyLength + 1, false));
    if (key == nullptr) return nullptr;
    for (int i = 0; i < 5; ++i) {
        std::snprintf(key + 16 * i, 9, "%08x", a.digest[i]);
        std::snprintf(key + 16 * i + 8, 9, "%08x", b.digest[i]);
    }
    key[kDsSecureKeyLength] = '\0';
    return key;
}

char* DsSecure_MachineKey() {
    char* guid = OS_GetMachineGuid();
    char* key = DsSecure_MachineKeyFor(guid);
    VN_FREE(guid);
    return key;
}

bool DsSecure_CheckMachineKey(const char* text) {
    if (text == nullptr) return false;
    char* key = DsSecure_MachineKey();
    if (key == nullptr) return false;
    bool same = true;
    for (int step = 0; step < 10 && same; ++step) {
        // The key holds no 0 byte: a short text stops matching at its end.
        same = std::strncmp(text + 8 * step, key + 8 * step, 8) == 0;
    }
    VN_FREE(key);
    return same;
}
