// A narrow view of ds_list for code that must not see the container
// headers: lookup by index, appending, reading back, temporary lists.
#pragma once

#include <cstdint>

class CDS_List;
struct RValue;

// Raises "Data structure with index does not exist." for a bad index.
CDS_List* DsList_Get(int64_t index);
bool DsList_Append(CDS_List* list, const RValue* value);
int32_t DsList_Count(const CDS_List* list);
const RValue* DsList_At(const CDS_List* list, int32_t index);
// A list outside the registry, for collecting results.
CDS_List* DsList_NewTemporary();
void DsList_DeleteTemporary(CDS_List* list);
// A list in the registry, as ds_list_create makes it; its index.
int32_t DsList_NewIndexed();
void DsList_DestroyIndexed(int32_t index);
