#include "CommandLine.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "FileOpening.h"
#include "RecordList.h"

bool BusMonOn = false;
bool RtsBootCtrlOn = false;
bool AutoLogName = false;

namespace {

// Option names end at 29 characters ("/" included).
constexpr size_t MAX_OPTION_NAME = 29;

// Buffers that the filled ProgramOptions points into; they live until the program ends.
std::string HexFileNameBuffer;
std::string ReadBackFileNameBuffer;
std::vector<PatchCodeCmd> PatchCodeArray;

ListHead PatchCodeList{};
uint32_t PatchCodeEntries = 0;

const char* const OptionNames[] = {
    "/B", "/C", "/F", "/READ", "/I", "/T", "/US", "/DUMP", "/RAM", "/DEBUG",
    "/P", "/BUSMON", "/RTSBOOTCTRL", "/RESETMODE", "/STARTADDRESS",
};

bool IsOptionName(const std::string& name)
{
    for (const char* known : OptionNames)
        if (name == known)
            return true;
    return false;
}

// True when the "/" at `slash` is followed by a known option name (any case) and "=". Only
// the characters that a name can span are looked at, so that a value full of "/" costs time
// in proportion to its length.
bool StartsOption(const std::string& text, size_t slash)
{
    const size_t limit = std::min(text.size(), slash + MAX_OPTION_NAME + 1);
    size_t equals = slash + 1;
    while (equals < limit && text[equals] != '=')
        ++equals;
    if (equals == limit)
        return false;
    std::string name = text.substr(slash, equals - slash);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return IsOptionName(name);
}

// End of a file-name value that starts at `begin`: the first white space, or the first "/"
// that begins another option (so that a path keeps its own slashes).
size_t FileNameEnd(const std::string& text, size_t begin)
{
    size_t end = begin;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) {
        if (text[end] == '/' && StartsOption(text, end))
            break;
        ++end;
    }
    return end;
}

// Like "%s", a text value starts after any white space.
size_t SkipWhiteSpace(const std::string& text, size_t at)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

// The text of the option whose "/" is at `at`, up to the next "/". A scan never reads past a
// "/", and handing sscanf the whole rest of the text would make it measure that rest for every
// option (time that grows with the square of the text).
std::string OptionText(const std::string& text, size_t at)
{
    const size_t end = text.find('/', at + 1);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool ScanUnsigned(const std::string& text, size_t at, const char* format, unsigned* value)
{
    return std::sscanf(OptionText(text, at).c_str(), format, value) == 1;
}

void PrintSyntaxError(const char* title, const char* syntax, const char* rest)
{
    std::printf("%s", title);
    std::printf("\nSYNTAX:");
    std::printf("%s", syntax);
    std::printf("\nERROR:");
    std::printf("\n%s", rest);
}

struct PatchKeyword {
    const char* Text;
    uint32_t Type;
    bool HasValue;
};
constexpr size_t PATCH_KEYWORD_LENGTH = 5;
const PatchKeyword PatchKeywords[] = {
    {"WR16(", PATCH_WR16, true}, {"WR32(", PATCH_WR32, true},
    {"RD16(", PATCH_RD16, false}, {"RD32(", PATCH_RD32, false},
};

// The parameters after a keyword: everything that "%x,%x" can read, so that sscanf sees the
// same as on the whole text without measuring the whole text.
std::string PatchParameters(const char* params)
{
    size_t n = 0;
    while (params[n] && (std::isxdigit(static_cast<unsigned char>(params[n])) ||
                         std::strchr("xX+-,", params[n]) || std::isspace(static_cast<unsigned char>(params[n]))))
        ++n;
    return std::string(params, n);
}

bool ScanPatch(const PatchKeyword& keyword, const char* at, PatchCodeCmd* entry)
{
    const std::string params = PatchParameters(at + PATCH_KEYWORD_LENGTH);
    unsigned address = 0;
    unsigned value = 0;
    const bool scanned = keyword.HasValue ? std::sscanf(params.c_str(), "%x,%x", &address, &value) == 2
                                          : std::sscanf(params.c_str(), "%x", &address) == 1;
    if (scanned)
        *entry = PatchCodeCmd{keyword.Type, address, keyword.HasValue ? value : 0};
    return scanned;
}

// Takes the entries of a /P value one after the other, as repeated ParsePatchCode calls from
// one character after each entry found would, in time proportional to the value's length:
// the first occurrence of each keyword and its scan are kept until the cursor passes it.
class PatchScanner {
public:
    // The text ends at a NUL, as a C string would.
    explicit PatchScanner(std::string text) : text_(std::move(text)) { text_.resize(std::strlen(text_.c_str())); }

    bool Next(PatchCodeCmd* entry)
    {
        size_t best = std::string::npos;
        for (size_t k = 0; k < std::size(PatchKeywords); ++k) {
            Candidate& candidate = candidates_[k];
            if (!candidate.Known || (candidate.At != std::string::npos && candidate.At < cursor_)) {
                candidate.At = text_.find(PatchKeywords[k].Text, cursor_);
                candidate.Scanned = candidate.At != std::string::npos &&
                                    ScanPatch(PatchKeywords[k], text_.c_str() + candidate.At, &candidate.Entry);
                candidate.Known = true;
            }
            if (candidate.Scanned && (best == std::string::npos || candidate.At < best)) {
                best = candidate.At;
                *entry = candidate.Entry;
            }
        }
        if (best == std::string::npos)
            return false;
        cursor_ = best + 1;
        return true;
    }

private:
    struct Candidate {
        bool Known = false;
        size_t At = std::string::npos;
        bool Scanned = false;
        PatchCodeCmd Entry{};
    };
    std::string text_;
    size_t cursor_ = 0;
    Candidate candidates_[std::size(PatchKeywords)];
};

enum class LineRead { Line, End, TooLong };

// Reads the next line without its line feed, cut at a NUL as a C string is. A line longer
// than OPTION_FILE_MAX_LINE characters is not kept: TooLong, in bounded memory.
LineRead ReadLine(FILE* file, std::string* line)
{
    line->clear();
    int c = getc_unlocked(file);
    if (c == EOF)
        return LineRead::End;
    for (; c != EOF && c != '\n'; c = getc_unlocked(file)) {
        if (line->size() == OPTION_FILE_MAX_LINE)
            return LineRead::TooLong;
        line->push_back(static_cast<char>(c));
    }
    line->resize(std::strlen(line->c_str()));
    return LineRead::Line;
}

bool FileOpensForReading(const std::string& name)
{
    const int fd = OpenInputDescriptor(name.c_str());
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// Applies the option whose "/" is at `at` in the normalised text. `original` is the same text
// before upper-casing (file names keep their case). `*next` is where the search for the next
// option goes on. Returns 0 or the option's number.
int ApplyOption(const std::string& name, const std::string& text, const std::string& original, size_t at, size_t* next,
                ProgramOptions* options)
{
    const char* option = text.c_str() + at;
    unsigned value = 0;

    if (name == "/B") {
        if (!ScanUnsigned(text, at, "/B=%u", &value)) {
            std::printf("\n### Error in paramter /B=?? ###");
            return 346;
        }
        options->Baudrate = value;
    } else if (name == "/C") {
        if (!ScanUnsigned(text, at, "/C=%u", &value)) {
            std::printf("\n### Error in paramter /C=?? ###");
            return 365;
        }
        options->Comport = value;
    } else if (name == "/F") {
        if (!ScanUnsigned(text, at, "/F=%u", &value)) {
            std::printf("\n### Error in paramter /F=?? ###");
            return 396;
        }
        options->TargetFreq = value == 20 ? FREQ_20_736MHZ : value == 24 ? FREQ_24MHZ : FREQ_10_368MHZ;
    } else if (name == "/READ") {
        // "/READ=(name,start,size)": the name up to the first comma, then two hexadecimal numbers.
        const size_t nameBegin = at + std::strlen("/READ=(");
        const size_t comma = text.find(',', nameBegin);
        unsigned start = 0;
        unsigned size = 0;
        const bool ok = text.compare(at, nameBegin - at, "/READ=(") == 0 && comma != std::string::npos &&
                        comma > nameBegin && std::sscanf(OptionText(text, comma).c_str(), ",%x,%x", &start, &size) == 2;
        if (!ok) {
            PrintSyntaxError("\n### Error in paramter /READ() ###", "\n/READ=(FileName,StartAddress,Size)", option);
            return 418;
        }
        ReadBackFileNameBuffer = original.substr(nameBegin, comma - nameBegin);
        options->ReadBackStartAddress = start;
        options->ReadBackSize = size;
        options->ReadBackBinFileName = ReadBackFileNameBuffer.c_str();
        *next = comma;
    } else if (name == "/I") {
        const size_t valueBegin = SkipWhiteSpace(text, at + std::strlen("/I="));
        if (valueBegin >= text.size()) {
            std::printf("\n### Error in paramter /I= ###");
            return 445;
        }
        const size_t end = FileNameEnd(original, valueBegin);
        HexFileNameBuffer = original.substr(valueBegin, end - valueBegin);
        options->IntelHexFileName = HexFileNameBuffer.c_str();
        if (!FileOpensForReading(HexFileNameBuffer)) {
            std::printf("\n### Can't open file: %s ###", HexFileNameBuffer.c_str());
            return 438;
        }
        *next = end;
    } else if (name == "/T") {
        if (!ScanUnsigned(text, at, "/T=%u", &value)) {
            std::printf("\n### Error in paramter /T=?? ###");
            return 461;
        }
        options->Target = value;
    } else if (name == "/US") {
        if (!ScanUnsigned(text, at, "/US=%u", &value)) {
            std::printf("\n### Error in paramter /US=?? ###");
            return 507;
        }
        struct EraseChoice { unsigned Value; uint32_t Method; uint32_t KeepInfoBlocks; };
        static const EraseChoice choices[] = {
            {0, CHIP_ERASE_METHOD, 0},  {1, SECTOR_ERASE_METHOD, 0}, {3, SECTOR_ERASE_METHOD, 1},
            {4, PATCH_ERASE_METHOD, 0}, {5, PATCH_ERASE_METHOD, 1},  {6, SKIP_ERASE_METHOD, 0},
        };
        bool known = false;
        for (const EraseChoice& choice : choices) {
            if (choice.Value == value) {
                options->OnlyProgramInUseRegions = choice.Method;
                options->DontChangeInfoBlocks = choice.KeepInfoBlocks;
                known = true;
            }
        }
        if (!known)
            std::printf("\n### Unsupported value /US=%u ###", value);
    } else if (name == "/DUMP") {
        if (!ScanUnsigned(text, at, "/DUMP=%u", &value)) {
            std::printf("\n### Error in paramter /DUMP=?? ###");
            return 531;
        }
        options->ReadBackBinFileName = value != 0 ? "Dump.bin" : nullptr;
    } else if (name == "/RAM") {
        if (!ScanUnsigned(text, at, "/RAM=%u", &value)) {
            std::printf("\n### Error in paramter /RAM=?? ###");
            return 555;
        }
        options->FlashMemoryIsRAM = value != 0 ? 1 : 0;
    } else if (name == "/DEBUG") {
        if (!ScanUnsigned(text, at, "/DEBUG=%x", &value)) {
            std::printf("\n### Error in paramter /DEBUG=?? ###");
            return 595;
        }
        if (value & 0x1)
            options->MailLogSetup |= LogOn;
        if (value & 0x2) {
            options->MailLogSetup |= LogOn;
            AutoLogName = true;
        }
        if (value & 0x4)
            options->DebugRawDataLogOn = 1;
        if (value & 0x8)
            options->MailLogSetup |= DontLogLargeData;
    } else if (name == "/P") {
        const size_t valueBegin = SkipWhiteSpace(text, at + std::strlen("/P="));
        if (valueBegin >= text.size()) {
            std::printf("\n### Error in paramter /P= ###");
            return 631;
        }
        size_t end = valueBegin;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '/')
            ++end;
        int found = 0;
        PatchScanner scanner(text.substr(valueBegin, end - valueBegin));
        PatchCodeCmd entry{};
        while (scanner.Next(&entry)) {
            if (!ListAppend(&PatchCodeList, sizeof entry, &entry))
                break;
            ++PatchCodeEntries;
            ++found;
        }
        if (found == 0) {
            std::printf("\n### Error in paramter /P= ###");
            return 625;
        }
    } else if (name == "/BUSMON") {
        if (!ScanUnsigned(text, at, "/BUSMON=%u", &value)) {
            std::printf("\n### Error in paramter /BUSMON=?? ###");
            return 655;
        }
        BusMonOn = value != 0;
    } else if (name == "/RTSBOOTCTRL") {
        if (!ScanUnsigned(text, at, "/RTSBOOTCTRL=%u", &value)) {
            std::printf("\n### Error in paramter /RTSBOOTCTRL=?? ###");
            return 679;
        }
        RtsBootCtrlOn = value != 0;
    } else if (name == "/RESETMODE") {
        if (!ScanUnsigned(text, at, "/RESETMODE=%u", &value)) {
            std::printf("\n### Error in paramter /ResetMode=?? ###");
            return 707;
        }
        if (value <= DO_NOT_RESET_MODE)
            options->OptionalConfig = (options->OptionalConfig & ~RESET_MODE_MASK) | value;
        else
            std::printf("\n### /ResetMode=%u   (%u) out of range ###", value, value);
    } else if (name == "/STARTADDRESS") {
        if (!ScanUnsigned(text, at, "/STARTADDRESS=%x", &value)) {
            PrintSyntaxError("\n### Error in paramter /STARTADRRESS ###", "\n//StartAddress=<ADDRESS>", option);
            return 727;
        }
        options->HardCodedStartAddress = value;
        options->StartAddressIsHardCoded = 1;
    }
    return 0;
}

// Removes the blanks, as UpperCaseNoBlanks does, without changing the case.
std::string WithoutBlanks(const std::string& text)
{
    std::string result;
    for (char c : text)
        if (c != ' ')
            result += c;
    return result;
}

}  // namespace

void UpperCaseNoBlanks(std::string& text)
{
    std::string result;
    for (char c : text)
        if (c != ' ')
            result += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text = result;
}

void StripComment(std::string& line)
{
    const size_t end = line.find_first_of(";#*\r\n");
    if (end != std::string::npos)
        line.erase(end);
}

const char* ParsePatchCode(const char* text, PatchCodeCmd* entry)
{
    const char* best = nullptr;
    for (const PatchKeyword& keyword : PatchKeywords) {
        const char* at = std::strstr(text, keyword.Text);
        if (!at || (best && at >= best))
            continue;
        if (ScanPatch(keyword, at, entry))
            best = at;
    }
    return best;
}

int ParseOptions(std::string& text, ProgramOptions* options)
{
    const std::string original = WithoutBlanks(text);
    UpperCaseNoBlanks(text);
    size_t cursor = 0;
    for (;;) {
        const size_t slash = text.find('/', cursor);
        if (slash == std::string::npos)
            return 0;
        const size_t equals = text.find('=', slash + 1);
        if (equals == std::string::npos) {
            std::printf("\n### missing '=' in %s ", text.c_str());
            return 317;
        }
        const std::string name = text.substr(slash, equals - slash);
        if (name.size() > MAX_OPTION_NAME)
            return 328;
        if (!IsOptionName(name)) {
            std::printf("\n### Error unknown parameter %s ###", name.c_str());
            return 737;
        }
        size_t next = slash + 1;
        if (const int failed = ApplyOption(name, text, original, slash, &next, options))
            return failed;
        cursor = next;
    }
}

int ReadOptionFile(const char* fileName, ProgramOptions* options)
{
    FILE* file = OpenInputFile(fileName);
    if (!file) {
        std::printf("\n### Can't open option file = %s ###", fileName);
        return PARSE_OPTION_FILE_FAILED;
    }
    int result = 0;
    std::string line;
    for (;;) {
        const LineRead read = ReadLine(file, &line);
        if (read == LineRead::End)
            break;
        if (read == LineRead::TooLong) {
            result = OPTION_FILE_LINE_FAILED;
            break;
        }
        StripComment(line);
        if (!line.empty() && ParseOptions(line, options) != 0) {
            result = OPTION_FILE_LINE_FAILED;
            break;
        }
    }
    std::fclose(file);
    return result;
}

int ParseCommandLine(int argc, char** argv, ProgramOptions* options)
{
    std::string commandLine;
    while (PatchCodeList.Head)
        ListRemoveFirst(&PatchCodeList);
    ListInit(&PatchCodeList);
    PatchCodeEntries = 0;
    BusMonOn = RtsBootCtrlOn = AutoLogName = false;

    for (int i = 1; i < argc; ++i) {
        const char* at = std::strchr(argv[i], '@');
        if (!at) {
            commandLine += argv[i];
            continue;
        }
        // As "@%s": the name starts after any white space and ends at the next.
        const char* nameBegin = at + 1;
        while (*nameBegin && std::isspace(static_cast<unsigned char>(*nameBegin)))
            ++nameBegin;
        const char* nameEnd = nameBegin;
        while (*nameEnd && !std::isspace(static_cast<unsigned char>(*nameEnd)))
            ++nameEnd;
        if (nameEnd == nameBegin)
            continue;
        const std::string fileName(nameBegin, nameEnd);
        if (const int failed = ReadOptionFile(fileName.c_str(), options)) {
            std::printf("\n### (%d) Wrong parameters in option file: %s ###", failed, fileName.c_str());
            return PARSE_OPTION_FILE_FAILED;
        }
    }

    if (const int failed = ParseOptions(commandLine, options)) {
        std::printf("\n### (%d) Wrong parameters on commandline ###", failed);
        return PARSE_COMMAND_LINE_FAILED;
    }

    if (PatchCodeEntries > 0) {
        PatchCodeArray.assign(PatchCodeEntries, PatchCodeCmd{});
        for (PatchCodeCmd& entry : PatchCodeArray) {
            const void* first = ListGetItem(&PatchCodeList, nullptr, 0);
            if (!first)
                return PARSE_PATCH_LIST_FAILED;
            std::memcpy(&entry, first, sizeof entry);
            ListRemoveFirst(&PatchCodeList);
        }
        options->PatchCodeCount = PatchCodeEntries;
        options->PatchCode = PatchCodeArray.data();
    }
    return 0;
}
