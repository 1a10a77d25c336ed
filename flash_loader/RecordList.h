#pragma once
// A singly linked list of variable-size records; callers hold pointers to the payloads only.
// The option parser collects the /P patch entries in it.

#include <cstdint>

struct ListRecord;

struct ListHead {
    ListRecord* Head;
    ListRecord* Tail;
};

constexpr uint32_t LIST_MAX_PAYLOAD = 65527;

void ListInit(ListHead* list);
// Appends a record of `size` payload bytes, copied from `data` when it is not null; returns the
// payload, or null when the size is too large or memory runs out.
void* ListAppend(ListHead* list, uint16_t size, const void* data);
// Payload of the record at `index` (0 = first), its size in *size when size is not null;
// null past the end.
void* ListGetItem(ListHead* list, uint16_t* size, uint8_t index);
void ListRemoveFirst(ListHead* list);
