#include "runner/Support/DsListAccess.h"

#include "runner/Support/DsContainers.h"

CDS_List* DsList_Get(int64_t index) { return GetDsList(index); }
bool DsList_Append(CDS_List* list, const RValue* value) { return list->Add(value); }
int32_t DsList_Count(const CDS_List* list) { return list->Size(); }
const RValue* DsList_At(const CDS_List* list, int32_t index) {
    return index >= 0 && index < list->count ? &list->items[index] : nullptr;
}
CDS_List* DsList_NewTemporary() { return new CDS_List(); }
void DsList_DeleteTemporary(CDS_List* list) { delete list; }
int32_t DsList_NewIndexed() { return DsList_Create(); }
void DsList_DestroyIndexed(int32_t index) { DsList_Destroy(index); }
