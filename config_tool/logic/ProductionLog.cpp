/*
 * Turns an all-info reply and the label texts into one line of the production log and appends it
 * to a file. The line is built completely in memory first, so the append can hand it over in a
 * single call. A short or failed write is undone by cutting the file back to the size it had
 * before.
 */
#include "ProductionLog.h"

#include "OutputFile.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

std::string AllInfoIpeiText(const uint8_t* allInfo)
{
    std::string text;
    for (int i = 5; i <= 18 && allInfo[i] != 0; ++i)
        text += static_cast<char>(allInfo[i]);
    return text;
}

namespace {

// A handset's text holding the field or line end would split the line: those characters
// become blanks.
std::string FieldText(std::string text)
{
    for (char& c : text)
        if (c == ';' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

}  // namespace

std::string ProductionLogLine(const uint8_t* allInfo, const ProductionLogLabels& labels)
{
    const uint8_t* a = allInfo;
    // Each buffer fits the longest text its bytes can give, closing zero included: 255.255.255
    // needs 12 and a battery value of 65535 needs 6.
    char unit[11], date[8], firmware[12], hardware[8], type[4], locator[5], battery[6];
    std::snprintf(unit, sizeof unit, "%02X%02X%02X%02X%02X", a[36], a[37], a[38], a[39], a[40]);
    // Neither number is padded, so 24 and 5 give 245.
    std::snprintf(date, sizeof date, "%d%d", a[23], a[24]);
    std::snprintf(firmware, sizeof firmware, "%d.%d.%d", a[25], a[26], a[27]);
    std::snprintf(hardware, sizeof hardware, "%d.%d", a[21], a[22]);
    std::snprintf(type, sizeof type, "%d", a[20]);
    std::snprintf(locator, sizeof locator, "%02X%02X", a[28], a[29]);
    // The high byte comes first: 0x0E and 0x74 give 3700.
    std::snprintf(battery, sizeof battery, "%d", a[32] * 256 + a[33]);
    // The handset's IPEI text is its only free text (its other fields are numbers formatted
    // here); the label texts are written as they are.
    const std::string fields[12] = {FieldText(AllInfoIpeiText(a)),
                                    unit,
                                    labels.printedNumber.toStdString(),
                                    labels.yearMonth.toStdString(),
                                    date,
                                    firmware,
                                    hardware,
                                    type,
                                    locator,
                                    battery,
                                    labels.partNumber.toStdString(),
                                    labels.company.toStdString()};
    std::string line;
    for (const std::string& field : fields)
        line += field + ";";
    return line + "\n";
}

bool AppendLogLine(const QString& path, const std::string& line)
{
    const int fd = OpenRegularFileForWriting(path, OutputMode::Append, 0644);
    if (fd < 0)
        return false;
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // Without a known size nothing is cut: before would still hold zero, and truncating to that
    // would empty the whole log.
    if (!written && sized)
        (void)::ftruncate(fd, before.st_size);
    // A failed flush also returns false, but the line then stays in the file.
    const bool flushed = written && ::fdatasync(fd) == 0;
    ::close(fd);
    return flushed;
}
