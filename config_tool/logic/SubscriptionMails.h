#pragma once
// The Subscription window's mails (ED 06, command, parameters) and the forms of the ARI text
// that the user types for the dedicated base.

#include <cstdint>
#include <string>
#include <vector>

enum SubscriptionCommand : uint8_t {
    ReadIpeiCommand = 0x01,
    ReadDedicatedBaseCommand = 0x02,
    WriteDedicatedBaseCommand = 0x03,
    ReadAccessCodeCommand = 0x04,
    SetAccessCodeCommand = 0x05,
    ClearSubscriptionCommand = 0x07,
    ReadSubscribedToCommand = 0x08,
    StartSubscriptionCommand = 0x09,
};

// ED 06, the command, then the parameters.
std::vector<uint8_t> SubscriptionMail(uint8_t command, const std::vector<uint8_t>& parameters = {});

enum class AriTextForm { Unknown, Ipei, Octal };

// How a typed ARI text is taken: 13 characters with a blank at index 5 in IPEI form, other
// texts of 12 or 13 characters as octal digits; an 11-digit text that begins with 1 gets a
// leading 0 first (in text). Any other length is Unknown.
AriTextForm ClassifyAriText(std::string& text);
