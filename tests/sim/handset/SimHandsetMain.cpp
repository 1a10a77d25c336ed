// Runs a simulated handset until it is killed: prints its device path on the first line of
// standard output, answers the tool's requests like a handset and logs to standard error the bytes
// it receives and the frames among them.

#include <cstdio>

#include "SimHandset.h"
#include "SimHandsetDefaults.h"

namespace {

const char* KindName(sim::ReceivedFrame::Kind kind) {
    switch (kind) {
    case sim::ReceivedFrame::Kind::Mail: return "mail frame";
    case sim::ReceivedFrame::Kind::Command: return "command frame";
    case sim::ReceivedFrame::Kind::Pic: return "PIC frame";
    case sim::ReceivedFrame::Kind::Break: return "line break";
    }
    return "";
}

void LogBytes(const char* what, unsigned lineRate, const sim::Bytes& bytes) {
    std::fprintf(stderr, "%s at %u baud:", what, lineRate);
    for (uint8_t byte : bytes) std::fprintf(stderr, " %02X", byte);
    std::fprintf(stderr, "\n");
}

}  // namespace

int main() {
    sim::SimHandset handset;
    sim::AnswerLikeAHandset(handset);

    std::printf("%s\n", handset.PortPath().c_str());
    std::fflush(stdout);

    std::size_t chunksLogged = 0;
    std::size_t bytesSeen = 0;
    std::size_t framesLogged = 0;
    for (;;) {
        handset.WaitForRawBytes(bytesSeen + 1, 1000);
        const auto chunks = handset.RawLog();
        for (; chunksLogged < chunks.size(); ++chunksLogged) {
            LogBytes("bytes", chunks[chunksLogged].lineRate, chunks[chunksLogged].bytes);
            bytesSeen += chunks[chunksLogged].bytes.size();
        }
        const auto frames = handset.Frames();
        for (; framesLogged < frames.size(); ++framesLogged) {
            const auto& frame = frames[framesLogged];
            LogBytes(frame.checksumOk ? KindName(frame.kind) : "frame with a bad check", frame.lineRate, frame.raw);
        }
    }
}
