/*
 * Keeps each record's header and payload in one malloc block, so a single free releases both and
 * ends the life of the payload pointer. ListInit must run first. Head alone tells whether the list
 * is empty: removing the last record leaves Tail unchanged, and the next append sets it again.
 */
#include "RecordList.h"

#include <cstdlib>
#include <cstring>

struct ListRecord {
    ListRecord* Next;
    uint16_t Size;
    // the payload follows the header in the same block
};

static void* PayloadOf(ListRecord* record)
{
    return reinterpret_cast<unsigned char*>(record) + sizeof(ListRecord);
}

void ListInit(ListHead* list)
{
    list->Head = nullptr;
    list->Tail = nullptr;
}

void* ListAppend(ListHead* list, uint16_t size, const void* data)
{
    if (size > LIST_MAX_PAYLOAD)
        return nullptr;
    auto* record = static_cast<ListRecord*>(std::malloc(sizeof(ListRecord) + size));
    if (!record)
        return nullptr;
    record->Next = nullptr;
    record->Size = size;
    // Without data the payload stays uninitialised and the caller must fill it.
    if (data)
        std::memcpy(PayloadOf(record), data, size);
    if (!list->Head)
        list->Head = record;
    else
        list->Tail->Next = record;
    list->Tail = record;
    return PayloadOf(record);
}

// The 8-bit index reaches the first 256 records only.
void* ListGetItem(ListHead* list, uint16_t* size, uint8_t index)
{
    ListRecord* record = list->Head;
    for (unsigned i = 0; record && i < index; ++i)
        record = record->Next;
    if (!record)
        return nullptr;
    if (size)
        *size = record->Size;
    return PayloadOf(record);
}

void ListRemoveFirst(ListHead* list)
{
    ListRecord* first = list->Head;
    if (!first)
        return;
    list->Head = first->Next;
    std::free(first);
}
