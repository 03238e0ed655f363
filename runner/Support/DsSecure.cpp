#include "runner/Support/DsSecure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/MachineGuid.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Support/Digest.h"
#include "runner/Function/Json.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"

DsSecureKeySetting g_DsSecureKeySetting = kDsSecureKeySettingDefault;

namespace ds_secure {

std::string s_testGuid;
bool s_testGuidSet = false;
bool s_unsupportedLogged = false;

// The largest secure data read or written: what a buffer can hold.
constexpr uint64_t kMaxSecureBytes = 0x7FFFFFFF;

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

// JSON text of the map with its 0 byte, as base64 text behind the key.
bool BuildData(int32_t mapIndex, std::string* data) {
    char* json = nullptr;
    JSON_MapToText(mapIndex, &json);
    const char* text = json != nullptr ? json : "{ }";
    const uint64_t length = uint64_t(std::strlen(text)) + 1;
    const uint64_t encodedSize = (4 * length + 4) / 3 + 4;
    if (encodedSize + kDsSecureKeyLength > kMaxSecureBytes) {
        VN_FREE(json);
        return false;
    }
    char* key = DsSecure_MachineKey();
    if (key == nullptr) {
        VN_FREE(json);
        return false;
    }
    std::vector<char> encoded(size_t(encodedSize), '\0');
    base64_encode(text, size_t(length), encoded.data(), encoded.size());
    VN_FREE(json);
    data->assign(key, kDsSecureKeyLength);
    VN_FREE(key);
    data->append(encoded.data());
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

double DsSecure_SaveFile(int32_t mapIndex, const char* name) {
    std::string data;
    if (name == nullptr || !ds_secure::BuildData(mapIndex, &data)) return -1;
    return LoadSave_WriteSaveFile(name, data.data(), int32_t(data.size())) ? 0 : -1;
}

double DsSecure_SaveBuffer(int32_t mapIndex, int32_t bufferIndex) {
    if (Buffer_Get(bufferIndex) == nullptr) {
        Error_Raise("Illegal Buffer Index %d", bufferIndex);
        return -1;
    }
    std::string data;
    if (!ds_secure::BuildData(mapIndex, &data)) return -1;
    RValue text;
    RValue_InitUnset(&text);
    RValue_SetString(&text, data.c_str());
    const int32_t status = Buffer_Write(bufferIndex, eBuffer_Text, &text);
    RValue_Destroy(&text);
    return status;
}

int32_t DsSecure_LoadData(const uint8_t* data, uint64_t size) {
    if (data == nullptr || size < uint64_t(kDsSecureKeyLength) || size > ds_secure::kMaxSecureBytes) return -1;
    char head[kDsSecureKeyLength + 1];
    std::memcpy(head, data, kDsSecureKeyLength);
    head[kDsSecureKeyLength] = '\0';
    if (!DsSecure_CheckMachineKey(head)) return -1;
    const uint64_t rest = size - kDsSecureKeyLength;
    std::vector<char> text(size_t(rest) + 1, '\0');
    if (rest > 0) std::memcpy(text.data(), data + kDsSecureKeyLength, size_t(rest));
    // The decoder stops at the first '=' or character outside the alphabet.
    std::vector<uint8_t> json(size_t(((rest + 1) * 3) / 4 + 4), 0);
    base64_decode(text.data(), json.data(), json.size(), true);
    return JSON_DecodeToMap(reinterpret_cast<const char*>(json.data()), -1);
}

int32_t DsSecure_LoadFile(const char* name) {
    if (name == nullptr) return -1;
    int32_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(name, &size);
    if (data == nullptr) return -1;
    const int32_t map = size >= 0 ? DsSecure_LoadData(data, uint64_t(size)) : -1;
    VN_FREE(data);
    return map;
}

int32_t DsSecure_LoadBuffer(int32_t bufferIndex) {
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr || buffer->m_pData == nullptr) return -1;
    const uint64_t position = buffer->m_Position < buffer->m_Size ? buffer->m_Position : buffer->m_Size;
    const uint64_t left = buffer->m_Size - position;
    if (left < uint64_t(kDsSecureKeyLength)) {
        buffer->m_Position = uint32_t(position + left);
        return -1;
    }
    char head[kDsSecureKeyLength + 1];
    std::memcpy(head, buffer->m_pData + position, kDsSecureKeyLength);
    head[kDsSecureKeyLength] = '\0';
    if (!DsSecure_CheckMachineKey(head)) {
        buffer->m_Position = uint32_t(position + kDsSecureKeyLength);
        return -1;
    }
    buffer->m_Position = uint32_t(position + left);
    return DsSecure_LoadData(buffer->m_pData + position, left);
}
