#pragma once
// Configuration parameters of the handset (mails ED 01): each an id byte and its value. The
// value is one byte except for 0x21 (two) and the direct-call entry 0x26 (18 in a reply).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr uint8_t DirectCallParameter = 0x26;
// Id, row, call type and the 16-byte number field of a direct-call entry in a reply.
inline constexpr std::size_t DirectCallReplyItemSize = 19;
inline constexpr std::size_t DirectCallNumberSize = 16;

// Bytes of the value that follows the id in a reply.
std::size_t ConfigValueSize(uint8_t id);

// Walks the parameter list of an ED 01 reply. mail is the whole mail (task, opcode, list),
// mailLength its M byte and received the number of mail bytes that arrived. An id is taken
// while its position is below mailLength - 1 and only when its whole value arrived; the walk
// ends at the first that is not. visit gets a pointer to the id, its value behind it.
void WalkConfigParameters(const uint8_t* mail, int mailLength, std::size_t received,
                          const std::function<void(const uint8_t* item)>& visit);

// ED 01 with every parameter that "Read All" requests, each followed by FF; 0x28 only when asked.
std::vector<uint8_t> ReadAllConfigMail(bool withParameter28);

// Read request for a direct-call row: ED 01 26 (row | 0x80) and 18 bytes FF.
std::vector<uint8_t> DirectCallReadMail(int row);
// Write of a direct-call row: ED 01 26 row type, the first 16 characters of the number
// filled up with zero bytes, and a zero byte. A call type of -1 (none) is sent as FF.
std::vector<uint8_t> DirectCallWriteMail(int row, int callType, const std::string& number);

// Power-off time-out: item index 0 to 4 of the combo box <-> 3, 5, 10, 20, 30 seconds.
uint8_t PowerOffSecondsOfIndex(int index);  // 10 for any other index
int PowerOffIndexOfSeconds(uint8_t seconds);  // -1 for any other value

// An item index or position as the byte of a mail (-1, nothing selected, gives FF).
inline uint8_t ConfigByte(int value) { return static_cast<uint8_t>(value); }
