/*
 * Implements the ds_* script builtins for lists, maps, grids, stacks, queues and priority queues
 * as thin adapters over the container classes. A call turns its handle argument into a live
 * container through that kind's registry, converts the remaining arguments, calls a container
 * method and puts the outcome into result. A handle that does not resolve ends the call early,
 * often with result left as the caller set it. Values lose the marks that tag nested maps and
 * lists when they are handed to a script. Map builtins hold the DS mutex while they run, except
 * the secure ones. Builtins_RegisterDS enters the whole table by name, and DS_BindGridAccess swaps
 * the two plain grid accessors.
 */
#include "runner/Function/Function_DS.h"

#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Path/MotionGrid.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsContainers.h"
#include "runner/Function/DsSecureMaps.h"
#include "runner/Support/DsSecure.h"

namespace {

using Args = RValue*;

// Shared by arguments that were not passed and lookups that found nothing. ValueArg hands out its
// address, so it is const and must never be written through; the region and disk readers start
// from a copy of it.
const RValue kDsUndefined = {{0.0}, 0, VALUE_UNDEFINED};

// The live container of argument i, or null after the reference error
// (when errors are suppressed).
template <typename T>
T* Live(int32_t argc, Args args, int32_t i, uint32_t type, DsRegistry& r) {
    // There is no range test here. Whatever index comes back goes straight to DsRegistry_Get, and
    // its null is the sole sign of failure the callers see. The cast only adds const to the type
    // of the slot table.
    const int32_t index =
        Arg_GetRef(argc, args, i, type, r.count, const_cast<const void* const*>(r.slots), false, false);
    // The cast cannot be checked: type, registry and T must all belong to the same container kind.
    // A mismatched set would still compile and then read one container as another.
    return static_cast<T*>(DsRegistry_Get(&r, index));
}

// These wrappers tie a container class to its reference type and registry, so the builtins below
// cannot mix them up. Each returns null for a handle that did not resolve, and every caller has to
// test for it.
CDS_List* ListArg(int32_t argc, Args args, int32_t i) { return Live<CDS_List>(argc, args, i, kRefTypeDsList, g_DsLists); }
CDS_Map* MapArg(int32_t argc, Args args, int32_t i) { return Live<CDS_Map>(argc, args, i, kRefTypeDsMap, g_DsMaps); }
CDS_Grid* GridArg(int32_t argc, Args args, int32_t i) { return Live<CDS_Grid>(argc, args, i, kRefTypeDsGrid, g_DsGrids); }
CDS_Stack* StackArg(int32_t argc, Args args, int32_t i) {
    return Live<CDS_Stack>(argc, args, i, kRefTypeDsStack, g_DsStacks);
}
CDS_Queue* QueueArg(int32_t argc, Args args, int32_t i) {
    return Live<CDS_Queue>(argc, args, i, kRefTypeDsQueue, g_DsQueues);
}
CDS_Priority* PriorityArg(int32_t argc, Args args, int32_t i) {
    return Live<CDS_Priority>(argc, args, i, kRefTypeDsPriority, g_DsPriorities);
}

// The argument, or undefined when it was not passed.
const RValue* ValueArg(int32_t argc, Args args, int32_t i) { return i < argc ? &args[i] : &kDsUndefined; }

// result becomes a copy of v without its container marks (undefined for none).
void ReturnCopy(RValue& result, const RValue* v) {
    // Null stands for a lookup without a hit, so callers can pass the outcome of GetAt, Top or
    // Head straight in.
    if (v == nullptr) {
        RValue_Assign(&result, &kDsUndefined);
        return;
    }
    // The marks are cleared on a shallow local copy, so the element inside the container keeps
    // them and ds_map_is_map still works afterwards. The copy only borrows the element's string or
    // array, which is why it is not released here.
    RValue plain = *v;
    plain.kind &= kRValueKindMask;
    RValue_Assign(&result, &plain);
}

// result takes over v (a value the caller holds), marks removed.
void ReturnTaken(RValue& result, RValue* v) {
    // v must hold a valid value, since it is both read and released here. The marks can be cleared
    // in place because v belongs to the caller and is no longer part of a container.
    v->kind &= kRValueKindMask;
    // result gets its value before v is let go. In the other order a string or array held by v
    // alone would be gone before it could be assigned.
    RValue_Assign(&result, v);
    RValue_FreeIfCounted(v);
}

// Also carries most yes/no answers, as the reals 1 and 0. The is_map and is_list tests are the
// exception and produce a bool value.
void ReturnReal(RValue& result, double d) { RValue_FromReal(&result, d); }

// Takes ownership of text, the buffer a container's WriteText returned: it is freed here once
// result has been set, so the caller must not use it again. A null buffer yields an empty string.
void ReturnText(RValue& result, char* text) {
    RValue_SetString(&result, text != nullptr ? text : "");
    MemoryManager::Free(text);
}

// "Exactly three arguments": the third read as an integer > 0.
bool LegacyArg(int32_t argc, Args args) { return argc == 3 && Arg_GetInt32(argc, args, 2) > 0; }

// --- general -----------------------------------------------------------------------

void F_DsSetPrecision(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // The tolerance is kept as a magnitude, so -0.01 is stored as 0.01. It is one global value,
    // not a setting of a single container.
    const double p = Arg_GetReal(argc, args, 0);
    g_DsEpsilon = p < 0 ? -p : p;
}

// --- lists ---------------------------------------------------------------------------

void F_DsListCreate(RValue& result, CInstance*, CInstance*, int32_t, Args) {
    // The lock covers both creating the list and building its handle, and is released when hold
    // goes out of scope.
    DsMutexHold hold;
    Ds_MakeHandle(&result, kRefTypeDsList, DsList_Create());
}

void F_DsListDestroy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // No slot table is passed, so this call yields an index and not proof of a live list. The
    // range test that follows keeps a failed conversion away from DsList_Destroy.
    const int32_t index = Arg_GetRef(argc, args, 0, kRefTypeDsList, g_DsLists.count, nullptr, false, false);
    if (index >= 0 && index < g_DsLists.count) DsList_Destroy(index);
}

void F_DsListClear(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // Taken before the lookup, so the list is resolved and emptied under the same hold.
    DsMutexHold hold;
    if (CDS_List* l = ListArg(argc, args, 0)) l->Clear();
}

void F_DsListCopy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // Argument 0 is the destination and argument 1 the source. Both are resolved before anything
    // is changed, so a bad source leaves the destination as it was.
    CDS_List* to = ListArg(argc, args, 0);
    if (to == nullptr) return;
    if (CDS_List* from = ListArg(argc, args, 1)) to->CopyFrom(from);
}

void F_DsListSize(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // For a dead handle with errors suppressed, result keeps the value it had on entry. The other
    // one-line readers below behave the same way.
    if (CDS_List* l = ListArg(argc, args, 0)) ReturnReal(result, l->Size());
}

void F_DsListEmpty(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_List* l = ListArg(argc, args, 0)) ReturnReal(result, l->Empty() ? 1 : 0);
}

void F_DsListAdd(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_List* l = ListArg(argc, args, 0);
    if (l == nullptr) return;
    // Takes any number of values and appends them in argument order: ds_list_add(l, 4, 5, 6) makes
    // three Add calls. The first refusal ends the loop, and values already added stay in the list.
    for (int32_t i = 1; i < argc; ++i)
        if (!l->Add(&args[i])) return;
}

void F_DsListInsert(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_List* l = ListArg(argc, args, 0);
    if (l == nullptr) return;
    // Argument 1 is the position and argument 2 the value; a value that was not passed is inserted
    // as undefined.
    l->Insert(Arg_GetInt32(argc, args, 1), ValueArg(argc, args, 2));
}

void F_DsListReplace(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // The position goes to Replace as it is, whereas ds_list_set stops a negative one itself and
    // warns.
    if (CDS_List* l = ListArg(argc, args, 0)) l->Replace(Arg_GetInt32(argc, args, 1), ValueArg(argc, args, 2));
}

void F_DsListDelete(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_List* l = ListArg(argc, args, 0)) l->Delete(Arg_GetInt32(argc, args, 1));
}

void F_DsListFindIndex(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_List* l = ListArg(argc, args, 0)) ReturnReal(result, l->FindIndex(ValueArg(argc, args, 1)));
}

void F_DsListFindValue(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // When GetAt has no element for the position, its null becomes undefined in ReturnCopy, so a
    // script cannot tell a missing element from a stored undefined.
    if (CDS_List* l = ListArg(argc, args, 0)) ReturnCopy(result, l->GetAt(Arg_GetInt32(argc, args, 1)));
}

void F_DsListIsMap(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_List* l = ListArg(argc, args, 0);
    if (l == nullptr) return;
    const int32_t i = Arg_GetInt32(argc, args, 1);
    // The element is looked up first, so a position without one leaves result alone instead of
    // answering false.
    if (l->GetAt(i) != nullptr) RValue_FromBool(&result, l->IsMap(i));
}

void F_DsListIsList(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_List* l = ListArg(argc, args, 0);
    if (l == nullptr) return;
    const int32_t i = Arg_GetInt32(argc, args, 1);
    if (l->GetAt(i) != nullptr) RValue_FromBool(&result, l->IsList(i));
}

// Shared body of the two mark builtins. The mark goes onto the element in the list, and it is what
// ds_list_is_map and ds_list_is_list report later; the element's number itself does not change.
void MarkListItem(RValue& result, int32_t argc, Args args, bool asMap) {
    CDS_List* l = ListArg(argc, args, 0);
    if (l == nullptr) return;
    const int32_t i = Arg_GetInt32(argc, args, 1);
    // A missing element answers the real -1 here, where ds_list_find_value would answer undefined.
    if (l->GetAt(i) == nullptr) {
        ReturnReal(result, -1);
        return;
    }
    if (asMap) l->MarkAsMap(i);
    else l->MarkAsList(i);
    // The element is read again after marking, but ReturnCopy strips the mark just set: marks stay
    // inside containers and scripts get the plain value.
    ReturnCopy(result, l->GetAt(i));
}

void F_DsListMarkAsList(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    MarkListItem(result, argc, args, false);
}
void F_DsListMarkAsMap(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    MarkListItem(result, argc, args, true);
}

void F_DsListSort(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // The flag is passed on as a bool; the grid sort further down turns its flag into a sign
    // instead.
    if (CDS_List* l = ListArg(argc, args, 0)) l->Sort(Arg_GetBool(argc, args, 1));
}

void F_DsListShuffle(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_List* l = ListArg(argc, args, 0)) l->Shuffle();
}

void F_DsListWrite(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_List* l = ListArg(argc, args, 0)) ReturnText(result, l->WriteText());
}

void F_DsListRead(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_List* l = ListArg(argc, args, 0);
    if (l == nullptr) return;
    // The flag is worked out before the text is fetched. In a call with two arguments LegacyArg
    // stops at the argc test and never reads a third one.
    const bool legacy = LegacyArg(argc, args);
    l->ReadText(Arg_GetString(argc, args, 1), legacy);
}

// The list's registry index, for the warning of ds_list_set.
int32_t ListIndexOf(const CDS_List* l) {
    // Compares pointers across the whole registry, so the cost grows with the number of slots. It
    // runs only when a warning is about to be printed, and gives -1 if the list is in no slot.
    for (int32_t i = 0; i < g_DsLists.count; ++i)
        if (g_DsLists.slots[i] == l) return i;
    return -1;
}

void F_DsListSet(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_List* l = ListArg(argc, args, 0);
    if (l == nullptr) return;
    const int32_t i = Arg_GetInt32(argc, args, 1);
    // A negative index only warns and the script carries on with the list unchanged. There is no
    // upper test here: an index past the end goes to Set.
    if (i < 0) {
        Error_Warning("LIST %d index is negative (%d)\n", ListIndexOf(l), i);
        return;
    }
    l->Set(i, ValueArg(argc, args, 2));
}

void F_DsListSetPost(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_List* l = ListArg(argc, args, 0);
    if (l == nullptr) return;
    // Answers with the element's value from before the write: if the element held 5 and 6 is
    // written, result is 5. old starts as the real 0, so ReturnTaken has a valid value to pass on
    // and release even if Set does not fill it.
    RValue old;
    RValue_FromReal(&old, 0);
    l->Set(Arg_GetInt32(argc, args, 1), ValueArg(argc, args, 2), &old);
    ReturnTaken(result, &old);
}

void F_DsListSetPre(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_List* l = ListArg(argc, args, 0);
    if (l == nullptr) return;
    const int32_t i = Arg_GetInt32(argc, args, 1);
    // The counterpart of the post variant, answering with the new value. Set is called for a
    // negative index too, without the warning of ds_list_set, but then result is left alone.
    l->Set(i, ValueArg(argc, args, 2));
    // The answer is the argument itself and not a second read of the element.
    if (i >= 0) ReturnCopy(result, ValueArg(argc, args, 2));
}

// --- maps ------------------------------------------------------------------------------

void F_DsMapCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    DsMutexHold hold;
    // The bucket count is optional. A count that is passed goes to DsMap_Create as it stands, with
    // no test here.
    const int32_t buckets = argc >= 1 ? Arg_GetInt32(argc, args, 0) : kDsMapDefaultBuckets;
    Ds_MakeHandle(&result, kRefTypeDsMap, DsMap_Create(buckets));
}

void F_DsMapDestroy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    DsMutexHold hold;
    const int32_t index = Arg_GetRef(argc, args, 0, kRefTypeDsMap, g_DsMaps.count, nullptr, false, false);
    // With errors suppressed, a failed conversion can still arrive here with an index outside the
    // registry; it is dropped without a message.
    if (index < 0 || index >= g_DsMaps.count) return;
    // An empty slot inside the range means there is no map left at that index. Destroying the same
    // map twice therefore ends in a warning, and DsMap_Destroy is not called the second time.
    if (DsRegistry_Get(&g_DsMaps, index) == nullptr) {
        Error_Warning("ds_map_destroy::Attempting to destroy a dsmap that is already null at index %d\n", index);
        return;
    }
    DsMap_Destroy(index);
}

// Opens a map builtin: locks, resolves argument 0 as m and returns from the enclosing function
// when it is dead. hold has to land in the function's own scope for the lock to last until its
// end, so the macro is not wrapped in a block. For that reason it must stand as a statement of its
// own, never as the body of an unbraced if. It needs argc and args in scope and a void function,
// and the semicolon after its use completes the return.
#define VN_MAP_OR_RETURN(m)      \
    DsMutexHold hold;            \
    CDS_Map* m = MapArg(argc, args, 0); \
    if (m == nullptr) return

void F_DsMapClear(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    m->Clear();
}

void F_DsMapCopy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    // The source is resolved under the same lock as the destination, and a bad source leaves the
    // destination's contents alone.
    if (CDS_Map* from = MapArg(argc, args, 1)) m->CopyFrom(from);
}

void F_DsMapSize(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    ReturnReal(result, m->Size());
}

void F_DsMapEmpty(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    ReturnReal(result, m->Empty() ? 1 : 0);
}

void F_DsMapAdd(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // Written out in place of the macro because a dead map gets an additional error here instead
    // of a quiet return.
    DsMutexHold hold;
    CDS_Map* m = MapArg(argc, args, 0);
    if (m == nullptr) {
        // Reached only when errors are suppressed.
        Error_Raise("Data structure with index %d, does not exist", Arg_GetInt32(argc, args, 0));
        return;
    }
    // The answer is 1 or 0 as Add reports it. ds_map_set takes the same arguments but gives no
    // answer.
    ReturnReal(result, m->Add(ValueArg(argc, args, 1), ValueArg(argc, args, 2)) ? 1 : 0);
}

void F_DsMapSet(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    m->Set(ValueArg(argc, args, 1), ValueArg(argc, args, 2));
}

void F_DsMapSetPre(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    m->Set(ValueArg(argc, args, 1), ValueArg(argc, args, 2));
    // Answers with the value that was written, taken from the argument, so no second lookup is
    // needed.
    ReturnCopy(result, ValueArg(argc, args, 2));
}

void F_DsMapSetPost(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    RValue old;
    // Set receives old by address to hand back the previous value. Starting it as the real 0 means
    // the builtin answers 0 should Set leave it untouched, and ReturnTaken never sees an unset
    // value.
    RValue_FromReal(&old, 0);
    m->Set(ValueArg(argc, args, 1), ValueArg(argc, args, 2), &old);
    ReturnTaken(result, &old);
}

// The handle argument of a nested container as a marked value.
bool NestedValue(RValue* out, int32_t argc, Args args, uint32_t type, DsRegistry& r, uint32_t mark) {
    // Always looks at argument 2, the value position of ds_map_add_list and ds_map_add_map. The
    // registry lookup after it decides whether the handle counts, and out is not written when it
    // fails.
    const int32_t index =
        Arg_GetRef(argc, args, 2, type, r.count, const_cast<const void* const*>(r.slots), false, false);
    if (DsRegistry_Get(&r, index) == nullptr) return false;
    // The nested container is stored as a plain real holding its registry index. The mark in kind
    // is all that says the number refers to a list or a map.
    RValue_FromReal(out, index);
    // The mask keeps the low 28 bits of kind, clears the top four and then puts the mark in, so
    // nothing left in those top bits can mix with it.
    out->kind = (out->kind & 0x0FFFFFFFu) | mark;
    return true;
}

void F_DsMapAddList(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    RValue v;
    // A list that does not resolve ends the call before Add: the map is unchanged and result is
    // not set. The parent map stays locked throughout.
    if (!NestedValue(&v, argc, args, kRefTypeDsList, g_DsLists, kDsMarkList)) return;
    ReturnReal(result, m->Add(ValueArg(argc, args, 1), &v) ? 1 : 0);
}

void F_DsMapAddMap(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    RValue v;
    if (!NestedValue(&v, argc, args, kRefTypeDsMap, g_DsMaps, kDsMarkMap)) return;
    ReturnReal(result, m->Add(ValueArg(argc, args, 1), &v) ? 1 : 0);
}

void F_DsMapReplace(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    ReturnReal(result, m->Replace(ValueArg(argc, args, 1), ValueArg(argc, args, 2)) ? 1 : 0);
}

void F_DsMapReplaceList(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    // Read as a plain integer and not as a reference, so a list that is not there is reported by
    // the error below and not by the reference check ds_map_add_list uses.
    const int32_t index = Arg_GetInt32(argc, args, 2);
    if (DsRegistry_Get(&g_DsLists, index) == nullptr) {
        Error_Raise("Invalid list index for value");
        return;
    }
    RValue v;
    RValue_FromReal(&v, index);
    // Without the mark the map would hold just a number, and ds_map_is_list would answer false for
    // this key.
    v.kind |= kDsMarkList;
    ReturnReal(result, m->Replace(ValueArg(argc, args, 1), &v) ? 1 : 0);
}

void F_DsMapReplaceMap(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    const int32_t index = Arg_GetInt32(argc, args, 2);
    CDS_Map* nested = static_cast<CDS_Map*>(DsRegistry_Get(&g_DsMaps, index));
    // A map may not become its own value, since a walk that follows the marks from it would come
    // straight back to it. m is never null at this point, so a dead index cannot match here and
    // falls through to the next test.
    if (nested == m) {
        Error_Raise("Unable to use same map for replace");
        return;
    }
    if (nested == nullptr) {
        Error_Raise("Invalid map index for value");
        return;
    }
    RValue v;
    RValue_FromReal(&v, index);
    // Same encoding as for lists, with the map mark: the value is the index as a real and kind
    // carries the mark.
    v.kind |= kDsMarkMap;
    ReturnReal(result, m->Replace(ValueArg(argc, args, 1), &v) ? 1 : 0);
}

void F_DsMapDelete(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    m->Delete(ValueArg(argc, args, 1));
}

void F_DsMapExists(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    ReturnReal(result, m->Exists(ValueArg(argc, args, 1)) ? 1 : 0);
}

// Shared body of the keys and values builtins. It appends to an array given as argument 1 or else
// builds a new one, and runs under the mutex so that the map is resolved and walked in one hold.
void MapToArray(RValue& result, int32_t argc, Args args, bool keys) {
    VN_MAP_OR_RETURN(m);
    int32_t start = 0;
    if (argc >= 2) {
        // A second argument of any other kind is an error, raised before result is touched.
        if (RValue_Kind(&args[1]) != VALUE_ARRAY) {
            Error_Raise("expected array got %s\n", RValue_KindName(&args[1]));
            return;
        }
        RValue_Assign(&result, &args[1]);
        // Writing begins after the existing elements: with an array of length 2 and a map of 3
        // pairs, slots 2, 3 and 4 are filled. An array value without storage counts as length 0.
        start = result.pRefArray != nullptr ? result.pRefArray->length : 0;
    } else {
        // The fields of result are overwritten by hand below, so a string or array it still holds
        // has to be released first or it would leak.
        RValue_FreeIfCounted(&result);
        result.pRefArray = Array_Create();
        result.flags = 0;
        result.kind = VALUE_ARRAY;
    }
    // Advances by one for each pair visited, so the new elements form an unbroken run from start.
    int32_t i = start;
    m->ForEach([&](const DsMapPair* p) {
        // A copy is used so that clearing the marks does not alter the map. A nested map or list
        // therefore appears in the array as its bare index.
        RValue plain = keys ? p->key : p->value;
        plain.kind &= kRValueKindMask;
        Array_SetElement(&result, &plain, nullptr, i++);
    });
}

void F_DsMapKeysToArray(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    MapToArray(result, argc, args, true);
}
void F_DsMapValuesToArray(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    MapToArray(result, argc, args, false);
}

void F_DsMapFindValue(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    const DsMapPair* p = m->Find(ValueArg(argc, args, 1));
    // A missing key and a key whose stored value is undefined both answer undefined; ds_map_exists
    // tells them apart.
    ReturnCopy(result, p != nullptr ? &p->value : nullptr);
}

void F_DsMapIsMap(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    // The mark is still on the stored value, so a bit test on kind is enough. A missing key leaves
    // result alone instead of answering false.
    if (const DsMapPair* p = m->Find(ValueArg(argc, args, 1))) RValue_FromBool(&result, (p->value.kind & kDsMarkMap) != 0);
}

void F_DsMapIsList(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    if (const DsMapPair* p = m->Find(ValueArg(argc, args, 1)))
        RValue_FromBool(&result, (p->value.kind & kDsMarkList) != 0);
}

void F_DsMapFindPrevious(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    const DsMapPair* p = m->FindPrevious(ValueArg(argc, args, 1));
    // Answers with a key, not a value. When there is no pair to give, the null becomes undefined.
    ReturnCopy(result, p != nullptr ? &p->key : nullptr);
}

void F_DsMapFindNext(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    const DsMapPair* p = m->FindNext(ValueArg(argc, args, 1));
    ReturnCopy(result, p != nullptr ? &p->key : nullptr);
}

void F_DsMapFindFirst(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    // A script can walk a map by taking this key and then asking ds_map_find_next for each
    // following one until it gets undefined. Since undefined is the end sign, a key that is itself
    // undefined would look like the end.
    const DsMapPair* p = m->FindFirst();
    ReturnCopy(result, p != nullptr ? &p->key : nullptr);
}

void F_DsMapFindLast(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    const DsMapPair* p = m->FindLast();
    ReturnCopy(result, p != nullptr ? &p->key : nullptr);
}

void F_DsMapWrite(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    ReturnText(result, m->WriteText());
}

void F_DsMapRead(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    VN_MAP_OR_RETURN(m);
    if (argc >= 3) Arg_GetInt32(argc, args, 2);  // read and ignored
    // The legacy flag is fixed to false for maps, while the other containers take it from their
    // third argument.
    m->ReadText(Arg_GetString(argc, args, 1), false);
}

#undef VN_MAP_OR_RETURN

// --- grids -------------------------------------------------------------------------------

int32_t GridIndexOf(const CDS_Grid* g) {
    // Same pointer scan as ListIndexOf, but not limited to warnings: GridApply runs it on every
    // single-cell add and multiply.
    for (int32_t i = 0; i < g_DsGrids.count; ++i)
        if (g_DsGrids.slots[i] == g) return i;
    return -1;
}

void F_DsGridCreate(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    const int32_t w = Arg_GetInt32(argc, args, 0);
    const int32_t h = Arg_GetInt32(argc, args, 1);
    // Only negative sizes are refused. A grid of 0 by 5 passes this test, one of -1 by 5 does not.
    if (w < 0 || h < 0) {
        // The handle of -1 is written before the error is raised, so result holds a defined
        // invalid grid whether or not Error_Raise returns.
        Ds_MakeHandle(&result, kRefTypeDsGrid, -1);
        Error_Raise("ds_grid_create :: invalid ds_grid size (%d, %d)", w, h);
        return;
    }
    // DsGrid_Create fills in the handle itself, whereas the other create functions return an index
    // for Ds_MakeHandle to wrap.
    DsGrid_Create(&result, w, h);
}

void F_DsGridDestroy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    const int32_t index = Arg_GetRef(argc, args, 0, kRefTypeDsGrid, g_DsGrids.count,
                                     const_cast<const void* const*>(g_DsGrids.slots), false, false);
    DsGrid_Destroy(index);
}

void F_DsGridCopy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Grid* to = GridArg(argc, args, 0);
    if (to == nullptr) return;
    // Argument 0 receives the contents of argument 1; nothing is copied unless both grids resolve.
    if (CDS_Grid* from = GridArg(argc, args, 1)) to->CopyFrom(from);
}

void F_DsGridResize(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Grid* g = GridArg(argc, args, 0)) g->Resize(Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2));
}

void F_DsGridWidth(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Grid* g = GridArg(argc, args, 0)) ReturnReal(result, g->width);
}

void F_DsGridHeight(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Grid* g = GridArg(argc, args, 0)) ReturnReal(result, g->height);
}

void F_DsGridClear(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // Called without a value, this fills the grid with undefined.
    if (CDS_Grid* g = GridArg(argc, args, 0)) g->Fill(ValueArg(argc, args, 1));
}

// The grid's cell (x, y) for a write, with the out-of-bounds warning.
RValue* CheckedCell(CDS_Grid* g, int32_t x, int32_t y, const char* what) {
    // Callers mainly use the pointer as a yes or no, because the write itself goes through
    // ApplyAt. Only ds_grid_set_post reads the old value through it.
    if (g->Inside(x, y)) return g->Cell(x, y);
    Error_Warning("Grid %d, index out of bounds %s [%d,%d] - size is [%d,%d]\n", GridIndexOf(g), what, x, y,
                  g->width, g->height);
    return nullptr;
}

void F_DsGridSetChecked(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    const int32_t x = Arg_GetInt32(argc, args, 1), y = Arg_GetInt32(argc, args, 2);
    // GridApply passes the grid's index as the last argument. Here it is just 0, as the cell has
    // already been tested and any warning already printed.
    if (CheckedCell(g, x, y, "writing") != nullptr) g->ApplyAt(GRID_OP_SET, x, y, ValueArg(argc, args, 3), 0);
}

// Release mode: no test, no warning; a cell outside is still never touched.
void F_DsGridSetUnchecked(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    const int32_t x = Arg_GetInt32(argc, args, 1), y = Arg_GetInt32(argc, args, 2);
    if (g->Inside(x, y)) g->ApplyAt(GRID_OP_SET, x, y, ValueArg(argc, args, 3), 0);
}

void F_DsGridSetPre(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    const int32_t x = Arg_GetInt32(argc, args, 1), y = Arg_GetInt32(argc, args, 2);
    // Outside the grid there is neither a write nor an answer: the warning is printed and result
    // stays as it was.
    if (CheckedCell(g, x, y, "writing") == nullptr) return;
    g->ApplyAt(GRID_OP_SET, x, y, ValueArg(argc, args, 3), 0);
    ReturnCopy(result, ValueArg(argc, args, 3));
}

void F_DsGridSetPost(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    const int32_t x = Arg_GetInt32(argc, args, 1), y = Arg_GetInt32(argc, args, 2);
    RValue* cell = CheckedCell(g, x, y, "writing");
    if (cell == nullptr) return;
    // The old value must be copied before ApplyAt runs, because cell points into the grid and the
    // write replaces what it shows. With 5 in the cell and 6 written, the answer is 5.
    ReturnCopy(result, cell);
    g->ApplyAt(GRID_OP_SET, x, y, ValueArg(argc, args, 3), 0);
}

// Shared body of the single-cell add and multiply. Unlike the set builtins it makes no bounds test
// of its own; ApplyAt gets the coordinates as passed.
void GridApply(int32_t op, int32_t argc, Args args) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    // Looked up in advance for ApplyAt, so the scan of the registry is paid on every call and not
    // only when something goes wrong.
    const int32_t index = GridIndexOf(g);
    g->ApplyAt(op, Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2), ValueArg(argc, args, 3), index);
}
void F_DsGridAdd(RValue&, CInstance*, CInstance*, int32_t argc, Args args) { GridApply(GRID_OP_ADD, argc, args); }
void F_DsGridMultiply(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    GridApply(GRID_OP_MULTIPLY, argc, args);
}

// Shared body of the region writers. Arguments 1 to 4 are the region in whole cells, 5 is the
// operand, and op selects whether cells are set, added to or multiplied.
void GridRegion(int32_t op, int32_t argc, Args args) {
    if (CDS_Grid* g = GridArg(argc, args, 0))
        g->ApplyRegion(op, Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2), Arg_GetInt32(argc, args, 3),
                       Arg_GetInt32(argc, args, 4), ValueArg(argc, args, 5));
}
void F_DsGridSetRegion(RValue&, CInstance*, CInstance*, int32_t c, Args a) { GridRegion(GRID_OP_SET, c, a); }
void F_DsGridAddRegion(RValue&, CInstance*, CInstance*, int32_t c, Args a) { GridRegion(GRID_OP_ADD, c, a); }
void F_DsGridMultiplyRegion(RValue&, CInstance*, CInstance*, int32_t c, Args a) {
    GridRegion(GRID_OP_MULTIPLY, c, a);
}

// Shared body of the disk writers. The three disk numbers are read as reals, so 2.5 keeps its
// fraction, while region coordinates are whole numbers.
void GridDisk(int32_t op, int32_t argc, Args args) {
    if (CDS_Grid* g = GridArg(argc, args, 0))
        g->ApplyDisk(op, Arg_GetReal(argc, args, 1), Arg_GetReal(argc, args, 2), Arg_GetReal(argc, args, 3),
                     ValueArg(argc, args, 4));
}
void F_DsGridSetDisk(RValue&, CInstance*, CInstance*, int32_t c, Args a) { GridDisk(GRID_OP_SET, c, a); }
void F_DsGridAddDisk(RValue&, CInstance*, CInstance*, int32_t c, Args a) { GridDisk(GRID_OP_ADD, c, a); }
void F_DsGridMultiplyDisk(RValue&, CInstance*, CInstance*, int32_t c, Args a) { GridDisk(GRID_OP_MULTIPLY, c, a); }

// Shared body of the builtins that combine two grids. Argument 0 is the grid written to and
// argument 1 the source, and both must resolve before any cell changes. Nothing here keeps the two
// apart, so ApplyGridRegion can be handed the same grid twice.
void GridGridRegion(int32_t op, int32_t argc, Args args) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    CDS_Grid* source = GridArg(argc, args, 1);
    if (source == nullptr) return;
    g->ApplyGridRegion(op, source, Arg_GetInt32(argc, args, 2), Arg_GetInt32(argc, args, 3),
                       Arg_GetInt32(argc, args, 4), Arg_GetInt32(argc, args, 5), Arg_GetInt32(argc, args, 6),
                       Arg_GetInt32(argc, args, 7));
}
void F_DsGridSetGridRegion(RValue&, CInstance*, CInstance*, int32_t c, Args a) { GridGridRegion(GRID_OP_SET, c, a); }
void F_DsGridAddGridRegion(RValue&, CInstance*, CInstance*, int32_t c, Args a) { GridGridRegion(GRID_OP_ADD, c, a); }
void F_DsGridMultiplyGridRegion(RValue&, CInstance*, CInstance*, int32_t c, Args a) {
    GridGridRegion(GRID_OP_MULTIPLY, c, a);
}

void F_DsGridGetChecked(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    const int32_t x = Arg_GetInt32(argc, args, 1), y = Arg_GetInt32(argc, args, 2);
    if (g->Inside(x, y)) {
        ReturnCopy(result, g->Cell(x, y));
        return;
    }
    // Reading outside only warns. result is not set, so the script gets whatever value it held on
    // entry.
    Error_Warning("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", GridIndexOf(g), x, y, g->width,
                  g->height);
}

void F_DsGridGetUnchecked(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    const int32_t x = Arg_GetInt32(argc, args, 1), y = Arg_GetInt32(argc, args, 2);
    // The bounds test stays even in this variant, because Cell is used directly; only the warning
    // is dropped.
    if (g->Inside(x, y)) ReturnCopy(result, g->Cell(x, y));
}

using RegionReader = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t) const;
using DiskReader = void (CDS_Grid::*)(RValue*, double, double, double) const;

// Shared body of the sum, max, min and mean builtins over a region. The builtins differ only in
// the member function they pass, so argument order and result handling are settled here once.
void ReadRegion(RValue& result, int32_t argc, Args args, RegionReader reader) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    // Starts as undefined, so a reader that writes nothing gives the script undefined, and
    // ReturnTaken has a valid value to release.
    RValue out = kDsUndefined;
    (g->*reader)(&out, Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2), Arg_GetInt32(argc, args, 3),
                 Arg_GetInt32(argc, args, 4));
    ReturnTaken(result, &out);
}

// Disk counterpart of ReadRegion, with three reals in place of four integers.
void ReadDisk(RValue& result, int32_t argc, Args args, DiskReader reader) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    RValue out = kDsUndefined;
    (g->*reader)(&out, Arg_GetReal(argc, args, 1), Arg_GetReal(argc, args, 2), Arg_GetReal(argc, args, 3));
    ReturnTaken(result, &out);
}

void F_DsGridGetSum(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { ReadRegion(r, c, a, &CDS_Grid::GetRegionSum); }
void F_DsGridGetMax(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { ReadRegion(r, c, a, &CDS_Grid::GetRegionMax); }
void F_DsGridGetMin(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { ReadRegion(r, c, a, &CDS_Grid::GetRegionMin); }
void F_DsGridGetMean(RValue& r, CInstance*, CInstance*, int32_t c, Args a) {
    ReadRegion(r, c, a, &CDS_Grid::GetRegionMean);
}
void F_DsGridGetDiskSum(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { ReadDisk(r, c, a, &CDS_Grid::GetDiskSum); }
void F_DsGridGetDiskMax(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { ReadDisk(r, c, a, &CDS_Grid::GetDiskMax); }
void F_DsGridGetDiskMin(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { ReadDisk(r, c, a, &CDS_Grid::GetDiskMin); }
void F_DsGridGetDiskMean(RValue& r, CInstance*, CInstance*, int32_t c, Args a) {
    ReadDisk(r, c, a, &CDS_Grid::GetDiskMean);
}

// 0 exists, 1 column, 2 row.
void FindRegion(RValue& result, int32_t argc, Args args, int what) {
    // what selects one of three answers from the same search, so asking for existence, column and
    // row in turn runs the search three times.
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    int32_t x = -1, y = -1;
    const bool found = g->FindInRegion(Arg_GetInt32(argc, args, 1), Arg_GetInt32(argc, args, 2),
                                       Arg_GetInt32(argc, args, 3), Arg_GetInt32(argc, args, 4),
                                       ValueArg(argc, args, 5), &x, &y);
    // For a match at column 3, row 7 the answers for what 0, 1 and 2 are 1, 3 and 7. Without a
    // match they are 0, -1 and -1, and -1 cannot be mistaken for a real column or row.
    ReturnReal(result, what == 0 ? (found ? 1 : 0) : !found ? -1 : what == 1 ? x : y);
}

void FindDisk(RValue& result, int32_t argc, Args args, int what) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    int32_t x = -1, y = -1;
    // The value sits at argument 4 here and at 5 in FindRegion, because a disk takes one number
    // fewer than a region.
    const bool found = g->FindInDisk(Arg_GetReal(argc, args, 1), Arg_GetReal(argc, args, 2),
                                     Arg_GetReal(argc, args, 3), ValueArg(argc, args, 4), &x, &y);
    ReturnReal(result, what == 0 ? (found ? 1 : 0) : !found ? -1 : what == 1 ? x : y);
}

void F_DsGridValueExists(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { FindRegion(r, c, a, 0); }
void F_DsGridValueX(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { FindRegion(r, c, a, 1); }
void F_DsGridValueY(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { FindRegion(r, c, a, 2); }
void F_DsGridValueDiskExists(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { FindDisk(r, c, a, 0); }
void F_DsGridValueDiskX(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { FindDisk(r, c, a, 1); }
void F_DsGridValueDiskY(RValue& r, CInstance*, CInstance*, int32_t c, Args a) { FindDisk(r, c, a, 2); }

void F_DsGridShuffle(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Grid* g = GridArg(argc, args, 0)) g->Shuffle();
}

void F_DsGridWrite(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Grid* g = GridArg(argc, args, 0)) ReturnText(result, g->WriteText());
}

void F_DsGridRead(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Grid* g = GridArg(argc, args, 0);
    if (g == nullptr) return;
    const bool legacy = LegacyArg(argc, args);
    g->ReadText(Arg_GetString(argc, args, 1), legacy);
}

void F_DsGridSort(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // SortByColumn wants a direction sign: true becomes 1 and false becomes -1.
    if (CDS_Grid* g = GridArg(argc, args, 0))
        g->SortByColumn(Arg_GetInt32(argc, args, 1), Arg_GetBool(argc, args, 2) ? 1 : -1);
}

void F_DsGridToMpGrid(RValue&, CInstance* self, CInstance* other, int32_t argc, Args args) {
    // Truncated as every index argument is: a number beyond the int32 range
    // never reaches a plain cast.
    const int32_t grid = Arg_GetInt32(argc, args, 0);
    const int32_t mpGrid = Arg_GetInt32(argc, args, 1);
    // The callback is optional, and null tells the conversion that none was given. self and other
    // are passed along for resolving the method.
    const RValue* function = argc >= 3 ? Arg_GetMethod(argc, args, 2, self, other) : nullptr;
    // The order flips: the script names the source grid first, while this call takes the motion
    // grid first. Neither index has been resolved to a live grid by this point.
    Motion_Grid_FromDsGrid(mpGrid, grid, function);
}

// --- stacks ----------------------------------------------------------------------------------

void F_DsStackCreate(RValue& result, CInstance*, CInstance*, int32_t, Args) {
    Ds_MakeHandle(&result, kRefTypeDsStack, DsStack_Create());
}
void F_DsStackDestroy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // The handle is read twice on purpose. StackArg proves that the stack is live and reports it
    // if not, but returns a pointer; the second read recovers the index that DsStack_Destroy
    // needs. Queues and priority queues are destroyed the same way.
    if (StackArg(argc, args, 0) != nullptr)
        DsStack_Destroy(Arg_GetRef(argc, args, 0, kRefTypeDsStack, g_DsStacks.count, nullptr, true, true));
}
void F_DsStackClear(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Stack* s = StackArg(argc, args, 0)) s->Clear();
}
void F_DsStackCopy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Stack* to = StackArg(argc, args, 0);
    if (to == nullptr) return;
    if (CDS_Stack* from = StackArg(argc, args, 1)) to->CopyFrom(from);
}
void F_DsStackSize(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Stack* s = StackArg(argc, args, 0)) ReturnReal(result, s->Size());
}
void F_DsStackEmpty(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Stack* s = StackArg(argc, args, 0)) ReturnReal(result, s->Empty() ? 1 : 0);
}
void F_DsStackPush(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Stack* s = StackArg(argc, args, 0);
    if (s == nullptr) return;
    // Values are pushed in argument order, so after ds_stack_push(s, 1, 2, 3) the 3 is on top. A
    // refused push ends the loop and keeps those before it.
    for (int32_t i = 1; i < argc; ++i)
        if (!s->Push(&args[i])) return;
}
void F_DsStackPop(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Stack* s = StackArg(argc, args, 0);
    if (s == nullptr) return;
    // out is filled by Pop and read only when Pop returns true. Otherwise it must not be touched,
    // and result stays as it was.
    RValue out;
    if (s->Pop(&out)) ReturnTaken(result, &out);
}
void F_DsStackTop(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // Looks without removing. If there is no top element the answer is undefined, unlike a pop
    // without a value, which leaves result alone.
    if (CDS_Stack* s = StackArg(argc, args, 0)) ReturnCopy(result, s->Top());
}
void F_DsStackWrite(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Stack* s = StackArg(argc, args, 0)) ReturnText(result, s->WriteText());
}
void F_DsStackRead(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Stack* s = StackArg(argc, args, 0);
    if (s == nullptr) return;
    const bool legacy = LegacyArg(argc, args);
    s->ReadText(Arg_GetString(argc, args, 1), legacy);
}

// --- queues ----------------------------------------------------------------------------------

void F_DsQueueCreate(RValue& result, CInstance*, CInstance*, int32_t, Args) {
    Ds_MakeHandle(&result, kRefTypeDsQueue, DsQueue_Create());
}
void F_DsQueueDestroy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (QueueArg(argc, args, 0) != nullptr)
        DsQueue_Destroy(Arg_GetRef(argc, args, 0, kRefTypeDsQueue, g_DsQueues.count, nullptr, true, true));
}
void F_DsQueueClear(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Queue* q = QueueArg(argc, args, 0)) q->Clear();
}
void F_DsQueueCopy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Queue* to = QueueArg(argc, args, 0);
    if (to == nullptr) return;
    if (CDS_Queue* from = QueueArg(argc, args, 1)) to->CopyFrom(from);
}
void F_DsQueueSize(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Queue* q = QueueArg(argc, args, 0)) ReturnReal(result, q->Size());
}
void F_DsQueueEmpty(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Queue* q = QueueArg(argc, args, 0)) ReturnReal(result, q->Empty() ? 1 : 0);
}
void F_DsQueueEnqueue(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Queue* q = QueueArg(argc, args, 0);
    if (q == nullptr) return;
    // Values join in argument order, so the first one passed is also the first of them to leave
    // the queue.
    for (int32_t i = 1; i < argc; ++i)
        if (!q->Enqueue(&args[i])) return;
}
void F_DsQueueDequeue(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Queue* q = QueueArg(argc, args, 0);
    if (q == nullptr) return;
    // Follows the same rule as the stack's pop: out counts only if Dequeue returned true.
    RValue out;
    if (q->Dequeue(&out)) ReturnTaken(result, &out);
}
void F_DsQueueHead(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // Gives a copy and leaves the queue unchanged; null from Head becomes undefined.
    if (CDS_Queue* q = QueueArg(argc, args, 0)) ReturnCopy(result, q->Head());
}
void F_DsQueueTail(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Queue* q = QueueArg(argc, args, 0)) ReturnCopy(result, q->Tail());
}
void F_DsQueueWrite(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Queue* q = QueueArg(argc, args, 0)) ReturnText(result, q->WriteText());
}
void F_DsQueueRead(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Queue* q = QueueArg(argc, args, 0);
    if (q == nullptr) return;
    const bool legacy = LegacyArg(argc, args);
    q->ReadText(Arg_GetString(argc, args, 1), legacy);
}

// --- priority queues ---------------------------------------------------------------------------

void F_DsPriorityCreate(RValue& result, CInstance*, CInstance*, int32_t, Args) {
    Ds_MakeHandle(&result, kRefTypeDsPriority, DsPriority_Create());
}
void F_DsPriorityDestroy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (PriorityArg(argc, args, 0) != nullptr)
        DsPriority_Destroy(Arg_GetRef(argc, args, 0, kRefTypeDsPriority, g_DsPriorities.count, nullptr, true, true));
}
void F_DsPriorityClear(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Priority* p = PriorityArg(argc, args, 0)) p->Clear();
}
void F_DsPriorityCopy(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Priority* to = PriorityArg(argc, args, 0);
    if (to == nullptr) return;
    if (CDS_Priority* from = PriorityArg(argc, args, 1)) to->CopyFrom(from);
}
void F_DsPrioritySize(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Priority* p = PriorityArg(argc, args, 0)) ReturnReal(result, p->Size());
}
void F_DsPriorityEmpty(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Priority* p = PriorityArg(argc, args, 0)) ReturnReal(result, p->Empty() ? 1 : 0);
}
void F_DsPriorityAdd(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // The value comes before its priority, and ds_priority_change_priority keeps that order.
    if (CDS_Priority* p = PriorityArg(argc, args, 0)) p->Add(ValueArg(argc, args, 1), ValueArg(argc, args, 2));
}
void F_DsPriorityChangePriority(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Priority* p = PriorityArg(argc, args, 0))
        p->ChangePriority(ValueArg(argc, args, 1), ValueArg(argc, args, 2));
}
void F_DsPriorityFindPriority(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // Looks up by value and answers with the priority, or undefined if FindPriority finds none.
    if (CDS_Priority* p = PriorityArg(argc, args, 0)) ReturnCopy(result, p->FindPriority(ValueArg(argc, args, 1)));
}
void F_DsPriorityDeleteValue(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Priority* p = PriorityArg(argc, args, 0)) p->DeleteValue(ValueArg(argc, args, 1));
}
void F_DsPriorityDeleteMin(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Priority* p = PriorityArg(argc, args, 0);
    if (p == nullptr) return;
    RValue out;
    // The outcome is not tested, unlike Pop and Dequeue. DeleteMin therefore has to fill out on
    // every path, for an empty queue as well, because ReturnTaken reads and releases it
    // regardless.
    p->DeleteMin(&out);
    ReturnTaken(result, &out);
}
void F_DsPriorityFindMin(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // Answers with the value and not its priority, and removes nothing.
    if (CDS_Priority* p = PriorityArg(argc, args, 0)) ReturnCopy(result, p->FindMin());
}
void F_DsPriorityDeleteMax(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Priority* p = PriorityArg(argc, args, 0);
    if (p == nullptr) return;
    RValue out;
    // Relies on the same contract as DeleteMin: out must be set whatever the queue holds.
    p->DeleteMax(&out);
    ReturnTaken(result, &out);
}
void F_DsPriorityFindMax(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Priority* p = PriorityArg(argc, args, 0)) ReturnCopy(result, p->FindMax());
}
void F_DsPriorityWrite(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (CDS_Priority* p = PriorityArg(argc, args, 0)) ReturnText(result, p->WriteText());
}
void F_DsPriorityRead(RValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    CDS_Priority* p = PriorityArg(argc, args, 0);
    if (p == nullptr) return;
    // The third argument is read as a bool here, where lists, grids, stacks and queues ask for an
    // integer above 0.
    const bool legacy = argc == 3 && Arg_GetBool(argc, args, 2);
    p->ReadText(Arg_GetString(argc, args, 1), legacy);
}

// --- secure maps (no DsMutex: the JSON conversion takes it) ------------------------

// The index of a live map argument, or -1 after the reference error.
int32_t MapIndexArg(int32_t argc, Args args, int32_t i) {
    // Returns the index and not the pointer because the DsSecure functions take the map by index.
    // Since no lock is held, the index is not pinned: it describes the map at the moment of the
    // lookup.
    const int32_t index = Arg_GetRef(argc, args, i, kRefTypeDsMap, g_DsMaps.count,
                                     const_cast<const void* const*>(g_DsMaps.slots), false, false);
    return DsRegistry_Get(&g_DsMaps, index) != nullptr ? index : -1;
}

void F_DsMapSecureSave(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // The answer 0 is put in place first, so a dead map or an error while the file name is read
    // leaves a definite failure in result.
    ReturnReal(result, 0);
    const int32_t map = MapIndexArg(argc, args, 0);
    if (map < 0) return;
    const char* name = Arg_GetString(argc, args, 1);
    ReturnReal(result, DsSecure_SaveFile(map, name));
}

void F_DsMapSecureSaveBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    const int32_t map = MapIndexArg(argc, args, 0);
    // Unlike the file variant, no answer is prepared beforehand, so a dead map leaves result
    // unset.
    if (map < 0) return;
    ReturnReal(result, DsSecure_SaveBuffer(map, Arg_GetInt32(argc, args, 1)));
}

void F_DsMapSecureLoad(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // Prepared before the name is read: if that conversion fails, result is already an invalid map
    // handle and not a leftover value.
    Ds_MakeHandle(&result, kRefTypeDsMap, -1);
    const char* name = Arg_GetString(argc, args, 0);
    // DsSecure_LoadFile gives the index of the map, and the handle is built from it without a
    // test.
    Ds_MakeHandle(&result, kRefTypeDsMap, DsSecure_LoadFile(name));
}

void F_DsMapSecureLoadBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    Ds_MakeHandle(&result, kRefTypeDsMap, -1);
    // Same pattern as loading from a file, with the buffer's index in place of a name.
    Ds_MakeHandle(&result, kRefTypeDsMap, DsSecure_LoadBuffer(Arg_GetInt32(argc, args, 0)));
}

// One entry of the registration table: the name scripts call, the function behind it and its
// argument count.
struct DsRow {
    const char* name;
    BuiltinScriptFn fn;
    // Counts the handle as well, so ds_list_insert has 3: list, position and value. The value -1
    // is used for builtins that look at argc themselves, such as ds_list_add with its open-ended
    // list of values.
    int32_t count;
};

// ds_grid_get and ds_grid_set start out as the checked versions. Renaming either row also means
// changing DS_BindGridAccess, which finds them by the same text.
const DsRow kDsRows[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},
    {"ds_list_create", F_DsListCreate, 0},
    {"ds_list_destroy", F_DsListDestroy, 1},
    {"ds_list_clear", F_DsListClear, 1},
    {"ds_list_copy", F_DsListCopy, 2},
    {"ds_list_size", F_DsListSize, 1},
    {"ds_list_empty", F_DsListEmpty, 1},
    {"ds_list_add", F_DsListAdd, -1},
    {"ds_list_insert", F_DsListInsert, 3},
    {"ds_list_replace", F_DsListReplace, 3},
    {"ds_list_delete", F_DsListDelete, 2},
    {"ds_list_find_index", F_DsListFindIndex, 2},
    {"ds_list_find_value", F_DsListFindValue, 2},
    {"ds_list_is_map", F_DsListIsMap, 2},
    {"ds_list_is_list", F_DsListIsList, 2},
    {"ds_list_mark_as_list", F_DsListMarkAsList, 2},
    {"ds_list_mark_as_map", F_DsListMarkAsMap, 2},
    {"ds_list_sort", F_DsListSort, 2},
    {"ds_list_shuffle", F_DsListShuffle, 1},
    {"ds_list_write", F_DsListWrite, 1},
    {"ds_list_read", F_DsListRead, 2},
    {"ds_list_set", F_DsListSet, 3},
    {"ds_list_set_post", F_DsListSetPost, 3},
    {"ds_list_set_pre", F_DsListSetPre, 3},
    {"ds_map_create", F_DsMapCreate, 0},
    {"ds_map_destroy", F_DsMapDestroy, 1},
    {"ds_map_clear", F_DsMapClear, 1},
    {"ds_map_copy", F_DsMapCopy, 2},
    {"ds_map_size", F_DsMapSize, 1},
    {"ds_map_empty", F_DsMapEmpty, 1},
    {"ds_map_add", F_DsMapAdd, 3},
    {"ds_map_set", F_DsMapSet, 3},
    {"ds_map_set_pre", F_DsMapSetPre, 3},
    {"ds_map_set_post", F_DsMapSetPost, 3},
    {"ds_map_add_list", F_DsMapAddList, 3},
    {"ds_map_add_map", F_DsMapAddMap, 3},
    {"ds_map_replace", F_DsMapReplace, 3},
    {"ds_map_replace_list", F_DsMapReplaceList, 3},
    {"ds_map_replace_map", F_DsMapReplaceMap, 3},
    {"ds_map_delete", F_DsMapDelete, 2},
    {"ds_map_exists", F_DsMapExists, 2},
    {"ds_map_keys_to_array", F_DsMapKeysToArray, -1},
    {"ds_map_values_to_array", F_DsMapValuesToArray, -1},
    {"ds_map_find_value", F_DsMapFindValue, 2},
    {"ds_map_is_map", F_DsMapIsMap, 2},
    {"ds_map_is_list", F_DsMapIsList, 2},
    {"ds_map_find_previous", F_DsMapFindPrevious, 2},
    {"ds_map_find_next", F_DsMapFindNext, 2},
    {"ds_map_find_first", F_DsMapFindFirst, 1},
    {"ds_map_find_last", F_DsMapFindLast, 1},
    {"ds_map_write", F_DsMapWrite, 1},
    {"ds_map_read", F_DsMapRead, 2},
    {"ds_map_secure_save", F_DsMapSecureSave, 2},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1},
    {"ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1},
    {"ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2},
    {"ds_grid_create", F_DsGridCreate, 2},
    {"ds_grid_destroy", F_DsGridDestroy, 1},
    {"ds_grid_copy", F_DsGridCopy, 2},
    {"ds_grid_resize", F_DsGridResize, 3},
    {"ds_grid_width", F_DsGridWidth, 1},
    {"ds_grid_height", F_DsGridHeight, 1},
    {"ds_grid_clear", F_DsGridClear, 2},
    {"ds_grid_set", F_DsGridSetChecked, 4},
    {"ds_grid_set_pre", F_DsGridSetPre, 4},
    {"ds_grid_set_post", F_DsGridSetPost, 4},
    {"ds_grid_add", F_DsGridAdd, 4},
    {"ds_grid_multiply", F_DsGridMultiply, 4},
    {"ds_grid_set_region", F_DsGridSetRegion, 6},
    {"ds_grid_add_region", F_DsGridAddRegion, 6},
    {"ds_grid_multiply_region", F_DsGridMultiplyRegion, 6},
    {"ds_grid_set_disk", F_DsGridSetDisk, 5},
    {"ds_grid_add_disk", F_DsGridAddDisk, 5},
    {"ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5},
    {"ds_grid_set_grid_region", F_DsGridSetGridRegion, 8},
    {"ds_grid_add_grid_region", F_DsGridAddGridRegion, 8},
    {"ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8},
    {"ds_grid_get", F_DsGridGetChecked, 3},
    {"ds_grid_get_sum", F_DsGridGetSum, 5},
    {"ds_grid_get_max", F_DsGridGetMax, 5},
    {"ds_grid_get_min", F_DsGridGetMin, 5},
    {"ds_grid_get_mean", F_DsGridGetMean, 5},
    {"ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4},
    {"ds_grid_get_disk_max", F_DsGridGetDiskMax, 4},
    {"ds_grid_get_disk_min", F_DsGridGetDiskMin, 4},
    {"ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4},
    {"ds_grid_value_exists", F_DsGridValueExists, 6},
    {"ds_grid_value_x", F_DsGridValueX, 6},
    {"ds_grid_value_y", F_DsGridValueY, 6},
    {"ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5},
    {"ds_grid_value_disk_x", F_DsGridValueDiskX, 5},
    {"ds_grid_value_disk_y", F_DsGridValueDiskY, 5},
    {"ds_grid_shuffle", F_DsGridShuffle, 1},
    {"ds_grid_write", F_DsGridWrite, 1},
    {"ds_grid_read", F_DsGridRead, 2},
    {"ds_grid_sort", F_DsGridSort, 3},
    {"ds_grid_to_mp_grid", F_DsGridToMpGrid, -1},
    {"ds_stack_create", F_DsStackCreate, 0},
    {"ds_stack_destroy", F_DsStackDestroy, 1},
    {"ds_stack_clear", F_DsStackClear, 1},
    {"ds_stack_copy", F_DsStackCopy, 2},
    {"ds_stack_size", F_DsStackSize, 1},
    {"ds_stack_empty", F_DsStackEmpty, 1},
    {"ds_stack_push", F_DsStackPush, -1},
    {"ds_stack_pop", F_DsStackPop, 1},
    {"ds_stack_top", F_DsStackTop, 1},
    {"ds_stack_write", F_DsStackWrite, 1},
    {"ds_stack_read", F_DsStackRead, 2},
    {"ds_queue_create", F_DsQueueCreate, 0},
    {"ds_queue_destroy", F_DsQueueDestroy, 1},
    {"ds_queue_clear", F_DsQueueClear, 1},
    {"ds_queue_copy", F_DsQueueCopy, 2},
    {"ds_queue_size", F_DsQueueSize, 1},
    {"ds_queue_empty", F_DsQueueEmpty, 1},
    {"ds_queue_enqueue", F_DsQueueEnqueue, -1},
    {"ds_queue_dequeue", F_DsQueueDequeue, 1},
    {"ds_queue_head", F_DsQueueHead, 1},
    {"ds_queue_tail", F_DsQueueTail, 1},
    {"ds_queue_write", F_DsQueueWrite, 1},
    {"ds_queue_read", F_DsQueueRead, 2},
    {"ds_priority_create", F_DsPriorityCreate, 0},
    {"ds_priority_destroy", F_DsPriorityDestroy, 1},
    {"ds_priority_clear", F_DsPriorityClear, 1},
    {"ds_priority_copy", F_DsPriorityCopy, 2},
    {"ds_priority_size", F_DsPrioritySize, 1},
    {"ds_priority_empty", F_DsPriorityEmpty, 1},
    {"ds_priority_add", F_DsPriorityAdd, 3},
    {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
    {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
    {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
    {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
    {"ds_priority_find_min", F_DsPriorityFindMin, 1},
    {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
    {"ds_priority_find_max", F_DsPriorityFindMax, 1},
    {"ds_priority_write", F_DsPriorityWrite, 1},
    {"ds_priority_read", F_DsPriorityRead, 2},
};

}  // namespace

// Swaps both accessors together so that reads and writes follow the same mode. The pre and post
// variants of ds_grid_set are not affected and keep their warning. The two names have to be
// registered before there is anything to replace.
void DS_BindGridAccess(bool checked) {
    Function_Replace("ds_grid_get", checked ? F_DsGridGetChecked : F_DsGridGetUnchecked);
    Function_Replace("ds_grid_set", checked ? F_DsGridSetChecked : F_DsGridSetUnchecked);
}

void Builtins_RegisterDS() {
    // The map containers hash their text keys with the CRC table.
    CRC32_InitTable();
    // The accessor functions are local to this file, so the switch is handed over as a function
    // pointer and other code can change the mode without naming them.
    DS_SetGridAccessBinder(DS_BindGridAccess);
    // A new builtin needs only a row in the table; this loop picks it up.
    for (const DsRow& row : kDsRows) Function_Add(row.name, row.fn, row.count, 0);
}
