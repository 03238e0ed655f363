/*
 * Builds and extracts ZIP archives in the background, passing the work between asynchronous buffer
 * requests, a job-manager worker and the main thread. A save goes from F_ZipSave through
 * OnSourceLoaded, BuildJobRun on the worker, AfterBuild and OnSaved to FinishSave, with its state
 * in the QXZipFile. An extraction goes from Zip_UnzipAsync through UnzipLoaded, UnzipJobRun on the
 * worker and UnzipWriteFiles to UnzipFileWritten, with its state in an UnzipJob. Atomic counters
 * pick out the last of several parallel requests, which then carries the chain on. Buffer indices
 * are resolved to pointers before a worker task is submitted.
 */
#include "runner/Function/ZipFile.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferAsync.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Function/Zip.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"

namespace zip_build {

constexpr int32_t kSubTypeSaveLoad = 72;

// A new empty grow buffer (alignment 1) entered in the buffer table; -1 when
// it cannot be made or entered.
int32_t NewTableBuffer(IBuffer* b) {
    // Ownership of b passes in here even on failure: either the table takes it or it is deleted at
    // once, so a caller that gets -1 has nothing to free.
    if (b == nullptr) return -1;
    const int32_t index = g_BufferTableAdd != nullptr ? g_BufferTableAdd(b) : -1;
    if (index < 0) delete b;
    return index;
}
int32_t NewGrowBuffer() { return NewTableBuffer(new Buffer_Standard()); }

// Resets the caller's index to -1, so a second call on the same field does nothing. The cleanup
// paths rely on that.
void DeleteTableBuffer(int32_t& index) {
    if (index >= 0 && g_BufferTableDelete != nullptr) g_BufferTableDelete(index);
    index = -1;
}

// Adds the use count that a later Buffer_DecrementUseCount takes away. An index without a buffer
// is ignored.
void UseBuffer(int32_t index) {
    if (IBuffer* b = Buffer_FromIndex(index)) ++b->m_UseCount;
}

void QueueResult(int32_t id, int32_t status) {
    const int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", id);
    DsMap_AddReal(map, "status", status);
    Async_QueueEvent(map, kSubTypeSaveLoad);
}

// The builtins cast pObj to QXZipFile on the strength of this test alone, so it checks the value's
// kind, the pointer and the object's own kind, in that order.
bool IsZipFile(const RValue& v) {
    return RValue_Kind(&v) == VALUE_OBJECT && v.pObj != nullptr && v.pObj->kind == OBJECT_KIND_ZIP_FILE;
}

// --- the save chain ----------------------------------------------------------

void FinishSave(QXZipFile* z, int32_t result) {
    QueueResult(z->saveId, result);
    // Only counts still marked as held are dropped. AfterBuild and OnSaved clear the flag when
    // they release a count themselves, which keeps it from being dropped twice.
    if (z->archiveHeld) Buffer_DecrementUseCount(z->archiveBuffer);
    if (z->scratchHeld) Buffer_DecrementUseCount(z->scratchBuffer);
    z->archiveHeld = z->scratchHeld = false;
    z->saving.store(0);
    // Comes last: once z leaves the container, this chain no longer keeps it alive, so the fields
    // above must be finished first.
    RemoveGlobalObject(z);
}

// Input of one build, resolved by OnSourceLoaded. The names are borrowed from the zip's entries
// and the buffers from the table, so deleting the job frees neither. AfterBuild deletes it.
struct BuildJob {
    QXZipFile* zip;
    IBuffer* archive;
    IBuffer* scratch;
    std::vector<std::pair<const char*, IBuffer*>> sources;
    int32_t status;
};

void AfterBuild(void* argument);

// Worker thread: libzip work only, over the buffers whose use counts the save
// holds; everything that touches the tables runs in AfterBuild.
void BuildJobRun(void* argument) {
    auto* job = static_cast<BuildJob*>(argument);
    const char* path = job->zip->outputPath;
    // F_ZipSave has just made the archive buffer and it is still empty, so this starts a new
    // archive. Its bytes reach scratch only when it is closed.
    ZipMemoryArchive* a = Zip_OpenFromMemory(job->archive, 0, nullptr, job->scratch);
    if (a == nullptr) {
        g_DebugConsole->Output("Couldn't start creation of zip: %s\n", path);
        job->status = -1;
    } else {
        for (auto& [name, buffer] : job->sources) {
            // The final 0 leaves the bytes in the buffer's hands. libzip does not copy them and
            // reads them while closing, so the source buffers must stay alive until
            // Zip_CloseIntoBuffer returns.
            zip_source_t* s = zip_source_buffer(Zip_Archive(a), buffer->m_pData, buffer->m_UsedSize, 0);
            if (s == nullptr) continue;
            // After a successful add the archive owns s, so only a failed one frees it here. With
            // ZIP_FL_OVERWRITE, adding "a.txt" twice leaves one entry holding the later file's
            // bytes.
            if (zip_file_add(Zip_Archive(a), name, s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) zip_source_free(s);
        }
        if (!Zip_CloseIntoBuffer(a)) {
            g_DebugConsole->Output("Couldn't finish creation of zip: %s\n", path);
            job->status = -1;
        } else {
            // The finished archive goes back into the archive buffer, which is saved.
            IBuffer::CopyMemoryToBuffer(job->archive, job->scratch->m_pData, job->scratch->m_UsedSize, 0, -1, 0,
                                        true, false, false);
        }
    }
    // A failed build is submitted too, because AfterBuild releases the buffers and reports the
    // result. Once the submit succeeds, job may already be deleted and must not be touched.
    if (g_pJobManager == nullptr || g_pJobManager->SubmitTask(AfterBuild, job, -1, nullptr, 0, true) < 0) {
        // Nothing can reach the main thread: the save cannot end.
        g_DebugConsole->Output("Unable to start job to write zip file %s\n", path);
    }
}

int32_t OnSaved(HTTP_REQ_CONTEXT* request, void*, int32_t*) {
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(request);
    // userValue is the QXZipFile pointer that AfterBuild handed to Buffer_SaveAsync.
    auto* z = reinterpret_cast<QXZipFile*>(r->ops != nullptr ? r->ops->userValue : 0);
    if (z == nullptr) return 0;
    int32_t result = 0;
    if (r->success == 0) {
        g_DebugConsole->Output("Couldn't write file: %s\n", z->outputPath);
        if (Buffer_FromIndex(z->archiveBuffer) == nullptr)
            g_DebugConsole->Output("Couldn't write file: %s - buffer %d no longer exists\n", z->outputPath,
                                   z->archiveBuffer);
        result = -1;
    } else if (Buffer_FromIndex(z->archiveBuffer) == nullptr) {
        g_DebugConsole->Output("File %s written, but buffer %d no longer exists\n", z->outputPath, z->archiveBuffer);
        // With the buffer gone there is no count left to drop, so the flag is cleared before
        // FinishSave looks at it.
        z->archiveHeld = false;
        result = -1;
    } else {
        Buffer_DecrementUseCount(z->archiveBuffer);
        z->archiveHeld = false;
    }
    FinishSave(z, result);
    return 0;
}

void AfterBuild(void* argument) {
    auto* job = static_cast<BuildJob*>(argument);
    QXZipFile* z = job->zip;
    // A build that failed skips the save and falls through to the releases and FinishSave below.
    if (job->status == 0) {
        const int32_t id = Buffer_SaveAsync(z->archiveBuffer, z->outputPath, 0, -1, OnSaved,
                                            reinterpret_cast<uint64_t>(z), 0, false, "");
        if (id < 0) {
            g_DebugConsole->Output("Unable to start job to write zip file %s\n", z->outputPath);
            job->status = -1;
        }
    }
    // libzip has finished with the source bytes on either outcome. The buffers themselves stay in
    // the table until the next F_ZipSave or the destructor deletes them.
    for (int32_t i = 0; i < z->entryCount; ++i) {
        if (z->entries[i].buffer >= 0) Buffer_DecrementUseCount(z->entries[i].buffer);
    }
    if (job->status == 0) {
        // The finished archive was copied out of scratch, so its count can go now. The archive
        // buffer's count stays until OnSaved, as the save still reads from it.
        Buffer_DecrementUseCount(z->scratchBuffer);
        z->scratchHeld = false;
    } else {
        z->status = -1;
        // Both held flags are still set here, so FinishSave drops both counts. z may be gone
        // afterwards and is not used again.
        FinishSave(z, -1);
    }
    delete job;
}

int32_t OnSourceLoaded(HTTP_REQ_CONTEXT* request, void*, int32_t*) {
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(request);
    AsyncBufferOp* op = r->ops;
    auto* z = reinterpret_cast<QXZipFile*>(op != nullptr ? op->userValue : 0);
    if (op == nullptr) {
        g_DebugConsole->Output("Couldn't load file <unknown> to add to zip\n");
        return 0;
    }
    if (z == nullptr) {
        g_DebugConsole->Output("Couldn't load file: %s to add to zip\n", op->fileName);
        return 0;
    }
    if (r->success == 0) {
        g_DebugConsole->Output("Couldn't load file: %s to add to zip: %s\n", op->fileName, z->outputPath);
        // The failure is only recorded. Other loads may still be under way with a pointer to z, so
        // the save ends when the last of them has arrived.
        z->status = -1;
    } else if (Buffer_FromIndex(op->bufferIndex) == nullptr) {
        g_DebugConsole->Output("Couldn't load file: %s, as buffer %d no longer exists\n", op->fileName,
                               op->bufferIndex);
        z->status = -1;
    }
    // fetch_sub returns the count from before the subtraction. With three loads the calls see 3, 2
    // and 1, and only the one that sees 1 goes on.
    if (z->pendingLoads.fetch_sub(1) != 1) return 0;
    if (z->status != 0) {
        for (int32_t i = 0; i < z->entryCount; ++i) {
            if (z->entries[i].buffer >= 0) Buffer_DecrementUseCount(z->entries[i].buffer);
        }
        FinishSave(z, -1);
        return 0;
    }
    auto* job = new BuildJob{z, Buffer_FromIndex(z->archiveBuffer), Buffer_FromIndex(z->scratchBuffer), {}, 0};
    if (job->archive == nullptr || job->scratch == nullptr) {
        g_DebugConsole->Output("Couldn't save buffers for zip: %s\n", z->outputPath);
        job->status = -1;
        // Called directly with status -1, AfterBuild serves as the cleanup path: it releases the
        // entries, reports the failure and deletes job.
        AfterBuild(job);
        return 0;
    }
    // Entries are taken in the order they were added, which also decides which of two equal names
    // wins. One without a buffer is left out.
    for (int32_t i = 0; i < z->entryCount; ++i) {
        if (IBuffer* b = Buffer_FromIndex(z->entries[i].buffer)) job->sources.emplace_back(z->entries[i].name, b);
    }
    if (g_pJobManager == nullptr || g_pJobManager->SubmitTask(BuildJobRun, job, -1, nullptr, 0, false) < 0) {
        job->status = -1;
        AfterBuild(job);
    }
    return 0;
}

// --- the asynchronous unzip ----------------------------------------------------

struct UnzipEntry {
    std::string path;
    // A table index once UnzipWriteFiles has run. Until then it holds only the marker that
    // UnzipJobRun stored.
    int32_t buffer;
};

// State of one extraction, handed from step to step as a request's userValue or a task's argument.
// Once the file saves are being queued, pending decides which step deletes it. The destructor does
// not touch archiveBuffer, so that has to be deleted separately.
struct UnzipJob {
    std::string zipPath;
    std::string folder;
    int32_t archiveBuffer = -1;
    IBuffer* archive = nullptr;
    int32_t id = -1;
    int32_t status = 0;
    std::atomic<int32_t> pending{0};
    std::vector<UnzipEntry> entries;
    std::vector<IBuffer*> made;  // buffers read on the worker, entered on the main thread

    // Frees the job and every buffer of an extracted entry.
    ~UnzipJob() {
        for (UnzipEntry& e : entries) DeleteTableBuffer(e.buffer);
        for (IBuffer* b : made) delete b;
    }
};

// Deletes the job, so the archive buffer must be released before this is called.
void UnzipFail(UnzipJob* job) {
    QueueResult(job->id, -1);
    delete job;
}

int32_t UnzipFileWritten(HTTP_REQ_CONTEXT* request, void*, int32_t*) {
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(request);
    AsyncBufferOp* op = r->ops;
    auto* job = reinterpret_cast<UnzipJob*>(op != nullptr ? op->userValue : 0);
    if (job == nullptr) return 0;
    int32_t result = 0;
    if (r->success == 0) {
        g_ErrorConsole->Output("Couldn't write file: %s\n", op->fileName);
        if (Buffer_FromIndex(op->bufferIndex) != nullptr)
            Buffer_DecrementUseCount(op->bufferIndex);
        else
            g_ErrorConsole->Output("Couldn't write file: %s - buffer %d no longer exists\n", op->fileName,
                                   op->bufferIndex);
        result = -1;
    } else if (Buffer_FromIndex(op->bufferIndex) != nullptr) {
        // Gives back the count taken in UnzipWriteFiles. The buffer itself leaves the table when
        // the job is deleted.
        Buffer_DecrementUseCount(op->bufferIndex);
    } else {
        g_ErrorConsole->Output("File %s written, but buffer %d no longer exists\n", op->fileName, op->bufferIndex);
        result = -1;
    }
    // One file that fails turns the status of the whole extraction to -1, but the remaining files
    // are still written.
    if (result == -1) job->status = -1;
    if (job->pending.fetch_sub(1) == 1) {
        QueueResult(job->id, job->status);
        delete job;
    }
    return 0;
}

void UnzipWriteFiles(void* argument) {
    auto* job = static_cast<UnzipJob*>(argument);
    // The worker has read the entries into buffers of their own, so the archive's bytes are no
    // longer needed.
    Buffer_DecrementUseCount(job->archiveBuffer);
    DeleteTableBuffer(job->archiveBuffer);
    // The worker made the entry buffers; the table takes them here.
    size_t k = 0;
    for (UnzipEntry& e : job->entries) {
        // made holds one buffer for each entry marked 0, in the same order. With marks 0, -1, 0
        // and made {A, B}, the first entry gets A, the second stays without a buffer and the third
        // gets B.
        if (e.buffer == 0 && k < job->made.size()) {
            IBuffer* b = job->made[k];
            job->made[k++] = nullptr;
            e.buffer = NewTableBuffer(b);
            if (e.buffer < 0)
                g_ErrorConsole->Output("Couldn't allocate buffer for file %s in zip %s\n", e.path.c_str(),
                                       job->zipPath.c_str());
            else
                UseBuffer(e.buffer);
        } else {
            e.buffer = -1;
        }
    }
    job->made.clear();
    // One count per entry plus one held while the saves are queued, so that
    // an entry that cannot be saved does not end the job early.
    job->pending.store(int32_t(job->entries.size()) + 1);
    for (UnzipEntry& e : job->entries) {
        const int32_t id = e.buffer >= 0 ? Buffer_SaveAsync(e.buffer, e.path.c_str(), 0, -1, UnzipFileWritten,
                                                            reinterpret_cast<uint64_t>(job), 0, false, "")
                                         : -1;
        // Covers an entry without a buffer as well as a save that did not start. With two entries
        // pending begins at 3. One failure makes it 2, the release below makes it 1, and the other
        // file's callback then sees 1 and ends the job.
        if (id < 0) {
            job->status = -1;
            job->pending.fetch_sub(1);
        }
    }
    // With no entries pending is 1, so the result is queued right here. If the value was higher, a
    // callback owns the job from now on.
    if (job->pending.fetch_sub(1) == 1) {
        QueueResult(job->id, job->status);
        delete job;
    }
}

void UnzipJobRun(void* argument) {
    auto* job = static_cast<UnzipJob*>(argument);
    ZipMemoryArchive* a = Zip_OpenFromMemory(job->archive, ZIP_RDONLY, nullptr, nullptr);
    if (a == nullptr) {
        g_ErrorConsole->Output("Unable to open %s for decompression\n", job->zipPath.c_str());
        job->status = -1;
    } else {
        zip_t* archive = Zip_Archive(a);
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_UNCHANGED);
            if (name == nullptr) continue;
            const std::string path = job->folder + "/" + name;
            // Tested before any data is read. A rejected entry is left out without changing the
            // status, and the loop goes on.
            if (!Zip_IsSafeEntryPath(job->folder.c_str(), path.c_str())) {
                g_ErrorConsole->Output("UNZIP: Suspicious zip entry file will be ignored: %s\n", path.c_str());
                continue;
            }
            zip_stat_t stat;
            zip_stat_init(&stat);
            // An entry of size 0, such as a folder, produces no file, and neither does one above
            // 2147483647 bytes. Neither case makes the status -1.
            if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
                stat.size == 0 || stat.size > 0x7FFFFFFF)
                continue;
            uint8_t* bytes = Zip_ReadEntry(archive, name, stat.size);
            IBuffer* b = bytes != nullptr ? Buffer_NewFromBlock(bytes, uint32_t(stat.size), buffer_fixed, 1) : nullptr;
            // 0 marks an entry whose buffer waits in made; -1 one without.
            job->entries.push_back({path, b != nullptr ? 0 : -1});
            if (b != nullptr) job->made.push_back(b);
            else g_ErrorConsole->Output("Couldn't allocate buffer for file %s in zip %s\n", path.c_str(),
                                        job->zipPath.c_str());
        }
        Zip_Discard(a);
    }
    // After a successful submit the job belongs to UnzipWriteFiles, which may delete it at any
    // moment, hence the immediate return.
    if (job->status == 0 && g_pJobManager->SubmitTask(UnzipWriteFiles, job, -1, nullptr, 0, true) >= 0) return;
    if (job->status == 0)
        g_ErrorConsole->Output("Unable to start job to write files from zip %s\n", job->zipPath.c_str());
    job->status = -1;
    // The failure is reported from the main thread, which owns the tables.
    auto fail = [](void* argument) {
        auto* j = static_cast<UnzipJob*>(argument);
        Buffer_DecrementUseCount(j->archiveBuffer);
        DeleteTableBuffer(j->archiveBuffer);
        UnzipFail(j);
    };
    if (g_pJobManager->SubmitTask(fail, job, -1, nullptr, 0, true) < 0) delete job;
}

int32_t UnzipLoaded(HTTP_REQ_CONTEXT* request, void*, int32_t*) {
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(request);
    AsyncBufferOp* op = r->ops;
    auto* job = reinterpret_cast<UnzipJob*>(op != nullptr ? op->userValue : 0);
    if (job == nullptr) return 0;
    // The load request's id is kept for the event that ends the extraction.
    job->id = r->id;
    // Looked up here so that the worker gets a plain pointer and has no need of the buffer table.
    job->archive = Buffer_FromIndex(job->archiveBuffer);
    bool ok = true;
    if (r->success == 0) {
        g_ErrorConsole->Output("Couldn't load zip file: %s\n", job->zipPath.c_str());
        if (job->archive == nullptr)
            g_ErrorConsole->Output("Couldn't load zip file: %s, as buffer %d no longer exists\n",
                                   job->zipPath.c_str(), job->archiveBuffer);
        ok = false;
    } else if (job->archive == nullptr) {
        g_ErrorConsole->Output("Couldn't load zip file: %s, as buffer %d no longer exists\n", job->zipPath.c_str(),
                               job->archiveBuffer);
        ok = false;
    } else if (g_pJobManager == nullptr || g_pJobManager->SubmitTask(UnzipJobRun, job, -1, nullptr, 0, false) < 0) {
        ok = false;
    }
    // No worker has taken the job on this path, so it is still owned here and can be reported and
    // deleted.
    if (!ok) {
        Buffer_DecrementUseCount(job->archiveBuffer);
        DeleteTableBuffer(job->archiveBuffer);
        UnzipFail(job);
    }
    return 0;
}

}  // namespace zip_build

using namespace zip_build;

// --- the archive object ----------------------------------------------------------

QXZipFile::QXZipFile(int32_t compressionLevel) : QXObjectBase(0, kDefaultMemberKindUnset), level(compressionLevel) {
    EnterObjectTable(OBJECT_KIND_ZIP_FILE);
}

// The strings come from Mem_StrDup and are freed one by one, as QXZipEntry has no destructor.
// Buffers left from the last save go too, while indices still at -1 are passed over.
QXZipFile::~QXZipFile() {
    for (int32_t i = 0; i < entryCount; ++i) {
        VN_FREE(entries[i].name);
        VN_FREE(entries[i].source);
        DeleteTableBuffer(entries[i].buffer);
    }
    delete[] entries;
    VN_FREE(outputPath);
    DeleteTableBuffer(archiveBuffer);
    DeleteTableBuffer(scratchBuffer);
}

void QXZipFile::Free(bool keepTable) {
    QXObjectBase::Free(keepTable);
    // The base class must finish its part first, because the object no longer exists after this
    // line.
    delete this;
}

void QXZipFile::ThreadFree(bool keepTable, GCThreadContext* context) {
    QXObjectBase::ThreadFree(keepTable, context);
    delete this;
}

// --- libzip over engine buffers --------------------------------------------------

struct ZipMemoryArchive {
    zip_t* archive;
    // Carries an extra reference of its own, which closing or discarding gives back.
    zip_source_t* source;
    // Borrowed, and null when the archive is opened only for reading.
    IBuffer* output;
};

// The bytes of input are used in place, so the buffer must neither move nor be freed until the
// archive is closed or discarded.
ZipMemoryArchive* Zip_OpenFromMemory(IBuffer* input, int flags, int* error, IBuffer* output) {
    zip_error_t e;
    zip_error_init(&e);
    const bool hasData = input != nullptr && input->m_UsedSize != 0;
    zip_source_t* source = zip_source_buffer_create(hasData ? input->m_pData : nullptr,
                                                    hasData ? input->m_UsedSize : 0, 0, &e);
    if (source == nullptr) {
        if (error != nullptr) *error = zip_error_code_zip(&e);
        zip_error_fini(&e);
        return nullptr;
    }
    // An empty input starts a new archive only when there is somewhere to write it.
    zip_t* archive = zip_open_from_source(source, hasData || output == nullptr ? flags : (flags | ZIP_CREATE), &e);
    if (archive == nullptr) {
        if (error != nullptr) *error = zip_error_code_zip(&e);
        // libzip takes over the source only when the open succeeds, so after a failure it is freed
        // here.
        zip_source_free(source);
        zip_error_fini(&e);
        return nullptr;
    }
    zip_error_fini(&e);
    // The source outlives the archive's close, which writes the new bytes into it.
    zip_source_keep(source);
    return new ZipMemoryArchive{archive, source, output};
}

zip_t* Zip_Archive(ZipMemoryArchive* archive) { return archive != nullptr ? archive->archive : nullptr; }

bool Zip_CloseIntoBuffer(ZipMemoryArchive* a) {
    if (a == nullptr) return false;
    bool ok = zip_close(a->archive) == 0;
    // zip_close frees the archive only on success. After a failure it is still allocated and has
    // to be discarded.
    if (!ok) zip_discard(a->archive);
    if (ok && a->output != nullptr) {
        zip_stat_t st;
        zip_stat_init(&st);
        ok = zip_source_stat(a->source, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 && st.size <= 0x7FFFFFFF &&
             zip_source_open(a->source) == 0;
        if (ok) {
            std::vector<uint8_t> bytes(size_t(st.size));
            // Reads the finished archive back out of the kept source. A short read counts as
            // failure and leaves output as it was.
            const zip_int64_t got = st.size > 0 ? zip_source_read(a->source, bytes.data(), st.size) : 0;
            zip_source_close(a->source);
            ok = got == zip_int64_t(st.size);
            if (ok) {
                // Drops the old contents first, so that an archive shorter than them does not keep
                // their used size.
                a->output->m_UsedSize = 0;
                if (st.size > 0)
                    ok = IBuffer::CopyMemoryToBuffer(a->output, bytes.data(), int64_t(st.size), 0, -1, 0, true, false,
                                                     false) >= 0;
            }
        }
    }
    // Gives back the reference from zip_source_keep. The archive's own went with zip_close or
    // zip_discard.
    zip_source_free(a->source);
    delete a;
    return ok;
}

void Zip_Discard(ZipMemoryArchive* a) {
    if (a == nullptr) return;
    zip_discard(a->archive);
    zip_source_free(a->source);
    delete a;
}

// --- zip_unzip_async ----------------------------------------------------------------

int32_t Zip_UnzipAsync(const char* zipPath, const char* folder) {
    if (Buffer_InAsyncGroup()) {
        Error_Raise("zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
        return -1;
    }
    auto* job = new UnzipJob();
    job->zipPath = zipPath != nullptr ? zipPath : "";
    job->folder = folder != nullptr ? folder : "";
    job->archiveBuffer = NewGrowBuffer();
    if (job->archiveBuffer < 0) {
        delete job;
        return -1;
    }
    const int32_t id = Buffer_LoadAsync(job->archiveBuffer, job->zipPath.c_str(), 0, -1, UnzipLoaded,
                                        reinterpret_cast<uint64_t>(job), 0, false, "");
    // The request did not start, so no callback will free the job. With a valid id it belongs to
    // UnzipLoaded and is not touched here again.
    if (id < 0) {
        DeleteTableBuffer(job->archiveBuffer);
        delete job;
    }
    return id;
}

// --- builtins ------------------------------------------------------------------------

void F_ZipCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // A missing argument gives 0, and so does one out of range: 12 is reported and becomes 0.
    int32_t level = argc >= 1 ? Arg_GetInt32(argc, args, 0) : 0;
    if (level < 0 || level > 9) {
        g_DebugConsole->Output(
            "zip_create() - compression level must be between 0 and 9 but specified value was %d - reverting to "
            "default\n",
            level);
        level = 0;
    }
    auto* z = new QXZipFile(level);
    RValue_FreeIfCounted(&result);
    result.pObj = z;
    result.flags = 0;
    result.kind = VALUE_OBJECT;
}

void F_ZipAddFile(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The result stays -1 on the error returns below and becomes 0 only when the entry has been
    // stored.
    RValue_SetReal(&result, -1);
    if (argc < 3) {
        Error_Raise("zip_add_file() - wrong number of arguments passed to function");
        return;
    }
    if (!IsZipFile(args[0])) {
        Error_Raise("zip_add_file() - first argument should be zip file object");
        return;
    }
    if (RValue_Kind(&args[1]) != VALUE_STRING) {
        Error_Raise("zip_add_file() - second argument should be path to destination location in zip file");
        return;
    }
    if (RValue_Kind(&args[2]) != VALUE_STRING) {
        Error_Raise("zip_add_file() - third argument should be path to source file");
        return;
    }
    auto* z = static_cast<QXZipFile*>(args[0].pObj);
    // The callbacks of a running save walk entries up to entryCount, so the array must not change
    // under them.
    if (z->saving.load() != 0) {
        Error_Raise("zip_add_file() - can't add new file as specified zip file is currently being saved");
        return;
    }
    if (z->entryCount == z->entryCapacity) {
        // Capacity goes 0, 4, 8, 16: the fifth entry finds count and capacity both 4 and moves the
        // array to one of 8.
        const int32_t capacity = z->entryCapacity == 0 ? 4 : z->entryCapacity * 2;
        auto* grown = new QXZipEntry[size_t(capacity)];
        // Copies the string pointers, not the strings. Deleting the old array frees none of them,
        // so they now belong to the new one.
        for (int32_t i = 0; i < z->entryCount; ++i) grown[i] = z->entries[i];
        delete[] z->entries;
        z->entries = grown;
        z->entryCapacity = capacity;
    }
    // The source file is not opened here. One that cannot be loaded comes to light during
    // zip_save.
    z->entries[z->entryCount++] = {Mem_StrDup(Arg_GetString(argc, args, 1)), Mem_StrDup(Arg_GetString(argc, args, 2)),
                                   argc >= 4 ? Arg_GetInt32(argc, args, 3) : 0, -1};
    RValue_SetReal(&result, 0);
}

void F_ZipSave(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1);
    if (Buffer_InAsyncGroup()) {
        Error_Raise("zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
        return;
    }
    if (argc != 2) {
        Error_Raise("zip_save() - wrong number of arguments passed to function");
        return;
    }
    if (!IsZipFile(args[0])) {
        Error_Raise("zip_save() - first argument should be zip file object");
        return;
    }
    if (RValue_Kind(&args[1]) != VALUE_STRING) {
        Error_Raise("zip_save() - second argument should be output path");
        return;
    }
    auto* z = static_cast<QXZipFile*>(args[0].pObj);
    // Tests and sets the flag in one step. The argument checks come before it, so their returns
    // cannot leave the object marked as saving.
    if (z->saving.exchange(1) != 0) {
        Error_Raise("zip_save() - can't trigger save as a save of the specified zip file is currently in progress");
        return;
    }
    z->groupFlag = 0;
    z->status = 0;
    z->saveId = -1;
    AddGlobalObject(z);
    VN_FREE(z->outputPath);
    z->outputPath = Mem_StrDup(Arg_GetString(argc, args, 1));
    // Buffers of an earlier save may still be in the table, and each save starts with empty ones.
    DeleteTableBuffer(z->archiveBuffer);
    DeleteTableBuffer(z->scratchBuffer);
    z->archiveBuffer = NewGrowBuffer();
    z->scratchBuffer = NewGrowBuffer();
    if (z->archiveBuffer < 0 || z->scratchBuffer < 0) {
        DeleteTableBuffer(z->archiveBuffer);
        DeleteTableBuffer(z->scratchBuffer);
        z->saving.store(0);
        RemoveGlobalObject(z);
        Error_Raise("zip_save() - couldn't create buffer for output zip");
        return;
    }
    for (int32_t i = 0; i < z->entryCount; ++i) DeleteTableBuffer(z->entries[i].buffer);
    UseBuffer(z->archiveBuffer);
    UseBuffer(z->scratchBuffer);
    z->archiveHeld = z->scratchHeld = true;
    // Set to the full count before the first request, so that an early completion cannot take
    // itself for the last.
    z->pendingLoads.store(z->entryCount);
    for (int32_t i = 0; i < z->entryCount; ++i) {
        QXZipEntry& e = z->entries[i];
        e.buffer = NewGrowBuffer();
        const int32_t id = e.buffer >= 0 ? Buffer_LoadAsync(e.buffer, e.source, 0, -1, OnSourceLoaded,
                                                            reinterpret_cast<uint64_t>(z), 0, false, "")
                                         : -1;
        // The entry is taken out of the count and keeps -1, while the other loads carry on.
        if (id < 0) {
            z->pendingLoads.fetch_sub(1);
            DeleteTableBuffer(e.buffer);
            continue;
        }
        // The first load that starts lends its id to the whole save. It is returned to the script
        // and repeated in the final event.
        if (z->saveId < 0) z->saveId = id;
    }
    if (z->saveId >= 0) {
        RValue_SetReal(&result, z->saveId);
        return;
    }
    // No load started, so no callback will end this save. It is undone here, no event follows and
    // the result stays -1. An archive without entries ends this way too.
    z->saving.store(0);
    Buffer_DecrementUseCount(z->archiveBuffer);
    Buffer_DecrementUseCount(z->scratchBuffer);
    z->archiveHeld = z->scratchHeld = false;
    RemoveGlobalObject(z);
}
