/*
 * Writes a map as key plus base64 text to a save file or a buffer, and turns such data back into a
 * new map. Both saves build the same string first, so nothing is written when the key or the size
 * check fails. Both loads end in one decoder, which compares the key before it touches the text
 * behind it. The buffer load also moves the buffer's read position, by an amount that depends on
 * where it stops.
 */
#include "runner/Function/DsSecureMaps.h"

#include <cstring>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Json.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/Digest.h"
#include "runner/Support/DsSecure.h"

namespace ds_secure_maps {

// The largest secure data read or written: what a buffer can hold.
constexpr uint64_t kMaxSecureBytes = 0x7FFFFFFF;

// JSON text of the map with its 0 byte, as base64 text behind the key.
bool BuildData(int32_t mapIndex, std::string* data) {
    char* json = nullptr;
    JSON_MapToText(mapIndex, &json);
    // A map without JSON text is saved as an empty object.
    const char* text = json != nullptr ? json : "{ }";
    const uint64_t length = uint64_t(std::strlen(text)) + 1;
    // Room for the padded base64 text and its 0 byte. For "{ }" with its 0 byte, length is 4: (16
    // + 4) / 3 + 4 = 10, while the text takes 8 characters and a terminator.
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
    // Appended as a C string, so the unused zero bytes at the end of encoded stay out of the data.
    data->append(encoded.data());
    return true;
}

}  // namespace ds_secure_maps

double DsSecure_SaveFile(int32_t mapIndex, const char* name) {
    std::string data;
    if (name == nullptr || !ds_secure_maps::BuildData(mapIndex, &data)) return -1;
    // The cast holds because BuildData refuses data above kMaxSecureBytes.
    return LoadSave_WriteSaveFile(name, data.data(), int32_t(data.size())) ? 0 : -1;
}

double DsSecure_SaveBuffer(int32_t mapIndex, int32_t bufferIndex) {
    if (Buffer_Get(bufferIndex) == nullptr) {
        Error_Raise("Illegal Buffer Index %d", bufferIndex);
        return -1;
    }
    std::string data;
    if (!ds_secure_maps::BuildData(mapIndex, &data)) return -1;
    RValue text;
    RValue_InitUnset(&text);
    RValue_SetString(&text, data.c_str());
    const int32_t status = Buffer_Write(bufferIndex, eBuffer_Text, &text);
    RValue_Destroy(&text);
    return status;
}

int32_t DsSecure_LoadData(const uint8_t* data, uint64_t size) {
    if (data == nullptr || size < uint64_t(kDsSecureKeyLength) || size > ds_secure_maps::kMaxSecureBytes) return -1;
    char head[kDsSecureKeyLength + 1];
    std::memcpy(head, data, kDsSecureKeyLength);
    head[kDsSecureKeyLength] = '\0';
    if (!DsSecure_CheckMachineKey(head)) return -1;
    const uint64_t rest = size - kDsSecureKeyLength;
    // The extra 0 byte ends the text for the decoder, as the data itself need not be terminated.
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
    // A position past the end counts as the end, so the subtraction below cannot wrap.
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
        // After another key the position moves past the key alone; after too little data, or a
        // matching key, it moves to the end, whether or not the text then decodes.
        buffer->m_Position = uint32_t(position + kDsSecureKeyLength);
        return -1;
    }
    buffer->m_Position = uint32_t(position + left);
    return DsSecure_LoadData(buffer->m_pData + position, left);
}
