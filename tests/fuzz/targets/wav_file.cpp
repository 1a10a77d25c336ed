// The WAV prompt reader: the input is the file, read once for its header and once whole.
// A read either fails with one of its codes and a text, or gives a data size that fits the
// audio image and exactly that many sample bytes.

#include "FuzzSupport.h"
#include "WavFile.h"

namespace {

void CheckResult(const WavFile& wav)
{
    if (wav.GetReadError() != 0) {
        fuzz::Check(wav.GetReadError() >= 257 && wav.GetReadError() <= 271);
        fuzz::Check(!wav.GetReadErrorText().empty());
    } else {
        fuzz::Check(wav.GetSampleByteCount() <= WavFile::MaxSampleBytes);
        fuzz::Check(wav.GetFormatTag() == 2 || wav.GetFormatTag() == 6 || wav.GetFormatTag() == 7);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::MemoryFile file(data, size);
    const WavFile header(file.path(), true);
    CheckResult(header);

    WavFile whole(file.path(), false);
    CheckResult(whole);
    if (whole.GetReadError() != 0)
        return 0;
    // What the header check let through, the whole read gives: the same size.
    fuzz::Check(header.GetReadError() == 0 && header.GetSampleByteCount() == whole.GetSampleByteCount());
    fuzz::Check(whole.GetSampleByteCount() > 0);
    int32_t count = 0;
    volatile uint8_t sum = 0;
    while (whole.HasMoreSamples()) {
        sum = uint8_t(sum + whole.NextSampleByte());
        ++count;
    }
    fuzz::Check(count == whole.GetSampleByteCount());
    return 0;
}
