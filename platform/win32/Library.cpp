#include "platform/win32/Library.h"

#include <dlfcn.h>

#include <utility>

namespace win32 {

namespace {

// The shapes of up to four arguments: one typed function pointer per mix of
// reals and texts (31 mixes for each of the two result kinds), chosen by
// walking the argument kinds.
template <typename R, int N, typename... Done>
R CallShort(void* entry, const bool* isText, const double* reals, const char* const* texts, Done... done) {
    constexpr int i = static_cast<int>(sizeof...(Done));
    if constexpr (i == N) {
        return reinterpret_cast<R (*)(Done...)>(entry)(done...);
    } else {
        if (isText[i]) return CallShort<R, N>(entry, isText, reals, texts, done..., texts[i]);
        return CallShort<R, N>(entry, isText, reals, texts, done..., reals[i]);
    }
}

template <typename R>
R CallShortOf(int32_t count, void* entry, const bool* isText, const double* reals, const char* const* texts) {
    switch (count) {
        case 0: return CallShort<R, 0>(entry, isText, reals, texts);
        case 1: return CallShort<R, 1>(entry, isText, reals, texts);
        case 2: return CallShort<R, 2>(entry, isText, reals, texts);
        case 3: return CallShort<R, 3>(entry, isText, reals, texts);
        default: return CallShort<R, 4>(entry, isText, reals, texts);
    }
}

// The shapes of 5 to 16 real arguments (12 counts for each result kind).
template <typename T, size_t>
using Same = T;

template <typename R, size_t... I>
R CallReals(void* entry, const double* reals, std::index_sequence<I...>) {
    return reinterpret_cast<R (*)(Same<double, I>...)>(entry)(reals[I]...);
}

template <typename R>
R CallLongOf(int32_t count, void* entry, const double* reals) {
    switch (count) {
        case 5: return CallReals<R>(entry, reals, std::make_index_sequence<5>());
        case 6: return CallReals<R>(entry, reals, std::make_index_sequence<6>());
        case 7: return CallReals<R>(entry, reals, std::make_index_sequence<7>());
        case 8: return CallReals<R>(entry, reals, std::make_index_sequence<8>());
        case 9: return CallReals<R>(entry, reals, std::make_index_sequence<9>());
        case 10: return CallReals<R>(entry, reals, std::make_index_sequence<10>());
        case 11: return CallReals<R>(entry, reals, std::make_index_sequence<11>());
        case 12: return CallReals<R>(entry, reals, std::make_index_sequence<12>());
        case 13: return CallReals<R>(entry, reals, std::make_index_sequence<13>());
        case 14: return CallReals<R>(entry, reals, std::make_index_sequence<14>());
        case 15: return CallReals<R>(entry, reals, std::make_index_sequence<15>());
        default: return CallReals<R>(entry, reals, std::make_index_sequence<16>());
    }
}

}  // namespace

void* LoadLibrary(const char* path, const char** error) {
    if (path == nullptr || path[0] == 0) return nullptr;
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && error != nullptr) *error = dlerror();
    return module;
}

void* GetProcAddress(void* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

void FreeLibrary(void* module) {
    if (module != nullptr) dlclose(module);
}

bool CallNative(void* entry, int32_t count, const bool* isText, const double* reals, const char* const* texts,
                bool returnsText, NativeCallResult* result) {
    result->real = 0.0;
    result->text = nullptr;
    if (entry == nullptr || count < 0 || count > 16) return false;
    if (count <= 4) {
        if (returnsText) {
            result->text = CallShortOf<const char*>(count, entry, isText, reals, texts);
        } else {
            result->real = CallShortOf<double>(count, entry, isText, reals, texts);
        }
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (isText[i]) return false;
    }
    if (returnsText) {
        result->text = CallLongOf<const char*>(count, entry, reals);
    } else {
        result->real = CallLongOf<double>(count, entry, reals);
    }
    return true;
}

}  // namespace win32
