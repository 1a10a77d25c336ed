#pragma once
// Answers of a plausible handset for trying the tool by hand: configuration, direct call,
// information, status, subscription data, battery, all information, end test, the audio
// settings commands and the audio-tuning requests.

#include "SimHandset.h"

namespace sim {

// The handset's identity in these answers.
inline constexpr uint8_t DefaultIpei[5] = {0x01, 0x23, 0x45, 0x67, 0x89};  // "04660 0354185"

void AnswerLikeAHandset(SimHandset& handset);

}  // namespace sim
