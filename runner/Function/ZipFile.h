// Building ZIP archives from scripts (zip_create, zip_add_file, zip_save)
// and extracting them in the background (zip_unzip_async), on libzip working
// over engine buffers.
//
// A save loads every source file into a buffer with asynchronous buffer
// loads, builds the archive on a job-manager worker, saves it with an
// asynchronous buffer save and ends with one Other event 72 whose map holds
// "id" (the save id) and "status" (0 or -1). The archive object stays alive
// in the keep-alive container while a save runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Variable/QXObjectBase.h"

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;
class IBuffer;

struct QXZipEntry {
    char* name;    // inside the archive (own copy)
    char* source;  // source file name (own copy)
    int32_t value;
    int32_t buffer;  // -1 when none
};

class QXZipFile : public QXObjectBase {
public:
    explicit QXZipFile(int32_t level);
    ~QXZipFile() override;
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;

    int32_t saveId = -1;
    int32_t level = 0;
    int32_t entryCount = 0;
    std::atomic<int32_t> pendingLoads{0};
    std::atomic<uint8_t> saving{0};
    char* outputPath = nullptr;
    int32_t archiveBuffer = -1;
    int32_t scratchBuffer = -1;
    int32_t status = 0;
    int32_t groupFlag = 0;
    QXZipEntry* entries = nullptr;
    int32_t entryCapacity = 0;
    // Which of the two buffers' use counts the save still holds.
    bool archiveHeld = false;
    bool scratchHeld = false;
};

// A libzip archive over engine buffers: it reads input's bytes (a new empty
// archive when input holds none) and, once closed with
// Zip_CloseIntoBuffer, its bytes replace output's. Null on failure, with
// libzip's error code in *error when given (14 for memory).
struct ZipMemoryArchive;
ZipMemoryArchive* Zip_OpenFromMemory(IBuffer* input, int flags, int* error, IBuffer* output);
zip_t* Zip_Archive(ZipMemoryArchive* archive);
// Writes the archive and frees it; false (nothing written) when libzip could
// not finish it.
bool Zip_CloseIntoBuffer(ZipMemoryArchive* archive);
// Frees the archive without writing it.
void Zip_Discard(ZipMemoryArchive* archive);

// zip_unzip_async's work: the request id, or -1 inside a buffer group.
int32_t Zip_UnzipAsync(const char* zipPath, const char* folder);

// Builtin bodies, registered by the file group.
void F_ZipCreate(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ZipAddFile(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ZipSave(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
